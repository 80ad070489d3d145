// A plain dense simulator that the quantum tests use as their oracle. It is
// written independently of the kernels under test: complex amplitudes, gates
// applied as 2 x 2 and 4 x 4 matrices, Pauli strings X^x Z^z position by
// position.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace qref {

using cd = std::complex<double>;
using Mat2 = std::array<cd, 4>;   // m00, m01, m10, m11
using Mat4 = std::array<cd, 16>;  // row-major over (bit a, bit b) = 2a + b

inline const double kInvSqrt2 = 1.0 / std::sqrt(2.0);

// One-qubit gates in the kernels' code order: H, X, Y, Z, S, Sdg, T, Tdg.
inline Mat2 gate(int code) {
    const cd i(0, 1);
    const cd w = std::polar(1.0, M_PI / 4);
    switch (code) {
        case 0: return {kInvSqrt2, kInvSqrt2, kInvSqrt2, -kInvSqrt2};
        case 1: return {0, 1, 1, 0};
        case 2: return {0, -i, i, 0};
        case 3: return {1, 0, 0, -1};
        case 4: return {1, 0, 0, i};
        case 5: return {1, 0, 0, -i};
        case 6: return {1, 0, 0, w};
        default: return {1, 0, 0, std::conj(w)};
    }
}

struct State {
    int n;
    std::vector<cd> amp;

    explicit State(int qubits) : n(qubits), amp(std::size_t{1} << qubits) { amp[0] = 1; }

    void apply1(int q, const Mat2& m) {
        const std::size_t bit = std::size_t{1} << q;
        for (std::size_t i = 0; i < amp.size(); ++i) {
            if (i & bit) continue;
            const cd a0 = amp[i], a1 = amp[i | bit];
            amp[i] = m[0] * a0 + m[1] * a1;
            amp[i | bit] = m[2] * a0 + m[3] * a1;
        }
    }

    // Applies the 4 x 4 matrix on qubits (a, b); the row index is 2*bit_a + bit_b.
    void apply2(int a, int b, const Mat4& m) {
        const std::size_t ba = std::size_t{1} << a, bb = std::size_t{1} << b;
        for (std::size_t i = 0; i < amp.size(); ++i) {
            if ((i & ba) || (i & bb)) continue;
            const std::size_t idx[4] = {i, i | bb, i | ba, i | ba | bb};
            cd in[4], out[4];
            for (int k = 0; k < 4; ++k) in[k] = amp[idx[k]];
            for (int r = 0; r < 4; ++r) {
                out[r] = 0;
                for (int c = 0; c < 4; ++c) out[r] += m[4 * r + c] * in[c];
            }
            for (int k = 0; k < 4; ++k) amp[idx[k]] = out[k];
        }
    }

    void cnot(int control, int target) {
        Mat4 m{};
        m[0] = m[5] = m[14] = m[11] = 1;  // |10> <-> |11> on (control, target)
        apply2(control, target, m);
    }
    void cz(int a, int b) {
        Mat4 m{};
        m[0] = m[5] = m[10] = 1;
        m[15] = -1;
        apply2(a, b, m);
    }
    void swap(int a, int b) {
        Mat4 m{};
        m[0] = m[6] = m[9] = m[15] = 1;
        apply2(a, b, m);
    }

    // Clifford gate codes of the tableau kernels: 0 H, 1 S, 2 CNOT, 3 X, 4 Z, 5 Y.
    void clifford(int code, int q, int q2) {
        static const int kOneQubit[6] = {0, 4, -1, 1, 3, 2};
        if (code == 2) {
            cnot(q, q2);
        } else {
            apply1(q, gate(kOneQubit[code]));
        }
    }
};

// Returns X^x Z^z |v>: Z first, then X, qubit by qubit.
inline std::vector<cd> apply_pauli(const std::vector<cd>& v, int n, const std::vector<uint64_t>& x,
                                   const std::vector<uint64_t>& z) {
    std::vector<cd> out = v;
    for (int q = 0; q < n; ++q) {
        const bool xb = (x[q / 64] >> (q % 64)) & 1, zb = (z[q / 64] >> (q % 64)) & 1;
        const std::size_t bit = std::size_t{1} << q;
        if (zb)
            for (std::size_t i = 0; i < out.size(); ++i)
                if (i & bit) out[i] = -out[i];
        if (xb)
            for (std::size_t i = 0; i < out.size(); ++i)
                if (!(i & bit)) std::swap(out[i], out[i | bit]);
    }
    return out;
}

inline cd inner(const std::vector<cd>& a, const std::vector<cd>& b) {
    cd s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += std::conj(a[i]) * b[i];
    return s;
}

}  // namespace qref
