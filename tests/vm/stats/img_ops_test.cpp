// Image filters on tiny images in cell memory, against hand-computed pixels.
// New images come from the upward area, which starts at kUp on a fresh
// machine.
#include <string>

#include "tests/vm/stats/stats_rows.h"

namespace {

// Pixels are stored one per cell, row after row, as 0xRRGGBB with an optional alpha byte on top,
// so a w by h image fills w*h cells from here.
constexpr int32_t kImg = kArr;
// In the two-image rows this is the upper layer and kImg the lower one; programs push kImg first.
constexpr int32_t kTop = kArr2;

// Colours with the top bit set do not fit int32_t, and brace lists reject such narrowing, so the
// cast keeps the same 32 bits as a negative cell value: 0xFFFF0080 becomes -65408.
int32_t argb(uint32_t v) { return static_cast<int32_t>(v); }

// Rows for the operations that write their result to a newly allocated image and push its address.
// A row gives its name, the program, the expected stack from bottom to top, the cells set
// beforehand, the cells expected afterwards and, in some rows, a message to expect. Several
// programs allocate twice, because the second address shows how far the first call moved the
// allocation: an empty image moves it by nothing, while a histogram takes 768 cells even for an
// empty image.
class VmImgNew : public OpRows {};
TEST_P(VmImgNew, Row) { expect_row(GetParam()); }

// Channels are computed separately and fractions are dropped. Blurring 0, 3, 9 with radius 1
// averages (0,0,3), (0,3,9) and (3,9,9) into 1, 4, 7. Compositing 0x40 over 0x10 at opacity 128
// gives 16 + 48*128/255 = 40, or 0x28; the opposite direction gives 64 - 24 = 40, where rounding
// down would give 39. A quarter turn is clockwise and pushes the swapped width and height after
// the address, so ROTATE calls chain directly, each taking six new cells. Histogram counts lie at
// offset 0 for red, 256 for green and 512 for blue.
INSTANTIATE_TEST_SUITE_P(
    Allocating, VmImgNew,
    testing::ValuesIn(std::vector<OpRow>{
        // Blue 0, 3, 9 in a row: windows clamp at the edges.
        {"BlurRow", {kImg, 3, 1, 1, "IMG_BLUR"}, {s(kUp)}, cells_at(kImg, {0, 3, 9}), expect_at(kUp, {1, 4, 7})},
        {"BlurColumnRed", {kImg, 1, 3, 1, "IMG_BLUR"}, {s(kUp)}, cells_at(kImg, {0, 0x030000, 0x090000}),
         expect_at(kUp, {0x010000, 0x040000, 0x070000})},
        {"BlurRadiusZeroMeansOne", {kImg, 3, 1, 0, "IMG_BLUR"}, {s(kUp)}, cells_at(kImg, {0, 3, 9}),
         expect_at(kUp, {1, 4, 7})},
        {"BlurRadiusNegativeMeansOne", {kImg, 3, 1, -9, "IMG_BLUR"}, {s(kUp)}, cells_at(kImg, {0, 3, 9}),
         expect_at(kUp, {1, 4, 7})},
        // Radius 80 is cut to 50: window 101, mostly clamped edge pixels.
        {"BlurRadiusCapped", {kImg, 3, 1, 80, "IMG_BLUR"}, {s(kUp)}, cells_at(kImg, {0, 3, 9}),
         expect_at(kUp, {4, 4, 4})},
        {"BlurUniformStaysUniform", {kImg, 2, 2, 1, "IMG_BLUR"}, {s(kUp)}, cells_at(kImg, {0x102030, 0x102030, 0x102030, 0x102030}),
         expect_at(kUp, {0x102030, 0x102030, 0x102030, 0x102030})},
        // The scratch half goes back: the next image starts w*h cells on.
        {"BlurKeepsOnlyTheResult", {kImg, 2, 2, 1, "IMG_BLUR", kImg, 1, 1, 1, "IMG_BLUR"}, {s(kUp), s(kUp + 4)},
         cells_at(kImg, {5, 5, 5, 5})},
        {"BlurEmptyImage", {kImg, 0, 4, 1, "IMG_BLUR", kImg, 1, 1, 1, "IMG_BLUR"}, {s(kUp), s(kUp)}},
        {"BlurLargerThanMemoryRefused", {kImg, 12000, 11999, 1, "IMG_BLUR"}, {s(kUp)}},
        {"BlurHugeSizesRefused", {kImg, 2147483647, 2147483647, 1, "IMG_BLUR"}, {s(kUp)}},

        {"CompositeNormalFull", {kImg, kTop, 1, 1, 0, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x102030}) + cells_at(kTop, {0x405060}), expect_at(kUp, {0x405060})},
        {"CompositeNormalNone", {kImg, kTop, 1, 1, 0, 0, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x102030}) + cells_at(kTop, {0x405060}), expect_at(kUp, {0x102030})},
        {"CompositeOpacityClamped", {kImg, kTop, 1, 1, 0, 300, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x102030}) + cells_at(kTop, {0x405060}), expect_at(kUp, {0x405060})},
        {"CompositeHalfUp", {kImg, kTop, 1, 1, 0, 128, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x102030}) + cells_at(kTop, {0x405060}), expect_at(kUp, {0x283848})},
        {"CompositeHalfDownTruncatesTowardZero", {kImg, kTop, 1, 1, 0, 128, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x405060}) + cells_at(kTop, {0x102030}), expect_at(kUp, {0x283848})},
        {"CompositeMultiply", {kImg, kTop, 1, 1, 1, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x102030}) + cells_at(kTop, {0x405060}), expect_at(kUp, {0x040A12})},
        {"CompositeScreen", {kImg, kTop, 1, 1, 2, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x804000}) + cells_at(kTop, {0x408000}), expect_at(kUp, {0xA0A000})},
        {"CompositeOverlay", {kImg, kTop, 1, 1, 3, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x804000}) + cells_at(kTop, {0x408000}), expect_at(kUp, {0x414000})},
        {"CompositeDarken", {kImg, kTop, 1, 1, 4, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x804000}) + cells_at(kTop, {0x408000}), expect_at(kUp, {0x404000})},
        {"CompositeLighten", {kImg, kTop, 1, 1, 5, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x804000}) + cells_at(kTop, {0x408000}), expect_at(kUp, {0x808000})},
        {"CompositeDifference", {kImg, kTop, 1, 1, 6, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x804000}) + cells_at(kTop, {0x408000}), expect_at(kUp, {0x404000})},
        {"CompositeUnknownModeIsNormal", {kImg, kTop, 1, 1, 9, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kImg, {0x804000}) + cells_at(kTop, {0x408000}), expect_at(kUp, {0x408000})},
        {"CompositeEmpty", {kImg, kTop, 0, 3, 0, 255, "IMG_COMPOSITE", kImg, kTop, 1, 1, 0, 255, "IMG_COMPOSITE"},
         {s(kUp), s(kUp)}, cells_at(kTop, {7}), expect_at(kUp, {7})},
        {"CompositeNegativeSizesAreEmpty", {kImg, kTop, -2, -3, 0, 255, "IMG_COMPOSITE"}, {s(kUp)},
         cells_at(kTop, {7}), expect_at(kUp, {0})},

        {"RotateQuarter", {kImg, 3, 2, 1, "IMG_ROTATE"}, {s(kUp), "2", "3"}, cells_at(kImg, {1, 2, 3, 4, 5, 6}),
         expect_at(kUp, {4, 1, 5, 2, 6, 3})},
        {"RotateHalf", {kImg, 3, 2, 2, "IMG_ROTATE"}, {s(kUp), "3", "2"}, cells_at(kImg, {1, 2, 3, 4, 5, 6}),
         expect_at(kUp, {6, 5, 4, 3, 2, 1})},
        {"RotateThreeQuarters", {kImg, 3, 2, 3, "IMG_ROTATE"}, {s(kUp), "2", "3"}, cells_at(kImg, {1, 2, 3, 4, 5, 6}),
         expect_at(kUp, {3, 6, 2, 5, 1, 4})},
        {"RotateFourCopies", {kImg, 3, 2, 4, "IMG_ROTATE"}, {s(kUp), "3", "2"}, cells_at(kImg, {1, 2, 3, 4, 5, 6}),
         expect_at(kUp, {1, 2, 3, 4, 5, 6})},
        {"RotateNegativeCopies", {kImg, 3, 2, -1, "IMG_ROTATE"}, {s(kUp), "3", "2"}, cells_at(kImg, {1, 2, 3, 4, 5, 6}),
         expect_at(kUp, {1, 2, 3, 4, 5, 6})},
        {"RotateFourQuartersRestore",
         {kImg, 3, 2, 1, "IMG_ROTATE", 1, "IMG_ROTATE", 1, "IMG_ROTATE", 1, "IMG_ROTATE"},
         {s(kUp + 18), "3", "2"}, cells_at(kImg, {1, 2, 3, 4, 5, 6}), expect_at(kUp + 18, {1, 2, 3, 4, 5, 6})},
        {"RotateRefused", {kImg, 100000, 100000, 1, "IMG_ROTATE"}, {"0", "0", s(kUp)}},

        // 2x2 -> 3x3: corners kept, edges and centre averaged (blue only).
        {"ScaleUpBilinear", {kImg, 2, 2, 3, 3, "IMG_SCALE"}, {s(kUp)}, cells_at(kImg, {0, 100, 200, 40}),
         expect_at(kUp, {0, 50, 100, 100, 85, 70, 200, 120, 40})},
        {"ScaleDownPicksCorners", {kImg, 3, 1, 2, 1, "IMG_SCALE"}, {s(kUp)}, cells_at(kImg, {0x0A0B0C, 5, 0xFFFFFF}),
         expect_at(kUp, {0x0A0B0C, 0xFFFFFF})},
        // Sources far beyond memory read the out-of-range answer, without
        // overflowing the sampling arithmetic.
        {"ScaleFromHugeSource", {kImg, 2147483647, 2147483647, 3, 3, "IMG_SCALE"}, {s(kUp)}, {}, {}, "메모리 범위"},
        {"ScaleFromEmptySource", {kImg, -5, 0, 2, 2, "IMG_SCALE"}, {s(kUp)}, cells_at(kImg, {0xFFFFFF}),
         expect_at(kUp, {0xFFFFFF, 0, 0, 0})},
        {"ScaleEmpty", {kImg, 2, 2, 3, 0, "IMG_SCALE", kImg, 1, 1, 1, 1, "IMG_SCALE"}, {s(kUp), s(kUp)},
         cells_at(kImg, {9})},

        {"HistogramCounts", {kImg, 2, 1, "IMG_HISTOGRAM"}, {s(kUp)}, cells_at(kImg, {0x010203, 0x010203}),
         {{kUp, 0}, {kUp + 1, 2}, {kUp + 256, 0}, {kUp + 258, 2}, {kUp + 512, 0}, {kUp + 515, 2}, {kUp + 767, 0}}},
        {"HistogramTakesAlphaPixelsByTheirBytes", {kImg, 1, 1, "IMG_HISTOGRAM"}, {s(kUp)}, cells_at(kImg, {argb(0xFFFF0080)}),
         {{kUp + 255, 1}, {kUp + 256, 1}, {kUp + 512 + 128, 1}}},
        {"HistogramOfEmptyImageIsZeros", {kImg, 0, 0, "IMG_HISTOGRAM", kImg, 1, 1, "IMG_HISTOGRAM"}, {s(kUp), s(kUp + 768)},
         cells_at(kUp, {5}), {{kUp, 0}}},
        {"HistogramRefused", {kImg, 100000, 100000, "IMG_HISTOGRAM"}, {s(kUp)}},

        {"AlphaOverOpaqueTop", {kImg, kTop, 1, 1, "IMG_ALPHA_OVER"}, {s(kUp)},
         cells_at(kImg, {argb(0x80102030)}) + cells_at(kTop, {argb(0xFF405060)}), expect_at(kUp, {argb(0xFF405060)})},
        {"AlphaOverClearTop", {kImg, kTop, 1, 1, "IMG_ALPHA_OVER"}, {s(kUp)},
         cells_at(kImg, {argb(0x80102030)}) + cells_at(kTop, {0x405060}), expect_at(kUp, {argb(0x80102030)})},
        {"AlphaOverBothClear", {kImg, kTop, 1, 1, "IMG_ALPHA_OVER"}, {s(kUp)},
         cells_at(kImg, {0x102030}) + cells_at(kTop, {0x405060}) + cells_at(kUp, {9}), expect_at(kUp, {0})},
        {"AlphaOverHalf", {kImg, kTop, 1, 1, "IMG_ALPHA_OVER"}, {s(kUp)},
         cells_at(kImg, {argb(0xFF0000FF)}) + cells_at(kTop, {argb(0x80FF0000)}), expect_at(kUp, {argb(0xFF80007F)})},
        {"AlphaOverEmpty", {kImg, kTop, 0, 1, "IMG_ALPHA_OVER"}, {s(kUp)}},
    }),
    op_row_name);

// Images grow upward from kUp while heap records grow downward from kHeap, so an allocation has to
// be checked against the other side as well as against its own size. After the reservation only
// about 100 cells are left between them: too few for 768 counters, enough for one pixel.
TEST(VmImgNewAlloc, AllocationStopsShortOfTheHeap) {
    // SAMPLE with nothing to draw reserves a heap record reaching down to
    // kUp + 100; a 768-cell histogram would run into it.
    const int32_t reserve = kHeap - (kUp + 100);
    // The two POPs drop the address and count that SAMPLE pushes, which leaves just the two image
    // results on the stack.
    ProgramSpec spec({kImg, 0, reserve, "SAMPLE", "POP", "POP", kImg, 1, 1, "IMG_HISTOGRAM", kImg, kTop, 1,
                      1, "IMG_ALPHA_OVER"});
    // This guard cell lies inside the reserved record and also inside kUp to kUp + 767, the range
    // a histogram would clear. SAMPLE draws from zero elements and so writes nothing over it; only
    // a histogram that went ahead could change the 77.
    spec.cells = {CellPreset(kUp + 500, 77)};
    spec.read_cells = {kUp + 500};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{kUp, kUp}));  // refused, then a one-cell image fits
    // This has to be an ASSERT, since the next line indexes the first cell and must not run on an
    // empty vector.
    ASSERT_EQ(r.cells.size(), 1u);
    EXPECT_EQ(cube_to_int(&r.cells[0]), 77) << "a heap record was overwritten";
}

// IMG_BLEND takes two colours and a mode from the stack and pushes one colour, without touching
// memory. Its mode numbers are not those of IMG_COMPOSITE: multiply is 0 here and 1 there,
// difference 3 here and 6 there. An unknown mode keeps the first colour, whereas compositing falls
// back to the top one.
class VmImgBlend : public OpRows {};
TEST_P(VmImgBlend, Row) { expect_row(GetParam()); }

// Multiply gives 128*128/255 = 64 (0x40) and screen 255 - 127*127/255 = 192 (0xC0). Overlay picks
// its formula by the first colour's channel: 0x80 with 0x40 takes the screen branch, 255 -
// 2*127*191/255 = 65 (0x41), and 0x40 with 0x80 the multiply branch, 2*64*128/255 = 64 (0x40).
// Keying on the second colour would give 0x404140 instead.
INSTANTIATE_TEST_SUITE_P(
    Blend, VmImgBlend,
    testing::ValuesIn(std::vector<OpRow>{
        {"Multiply", {0x808080, 0x808080, 0, "IMG_BLEND"}, {s(0x404040)}},
        {"Screen", {0x808080, 0x808080, 1, "IMG_BLEND"}, {s(0xC0C0C0)}},
        {"OverlayKeyedOnFirst", {0x804080, 0x408040, 2, "IMG_BLEND"}, {s(0x414041)}},
        {"Difference", {0x102030, 0x302010, 3, "IMG_BLEND"}, {s(0x200020)}},
        {"Darken", {0xFF0000, 0x00FF00, 4, "IMG_BLEND"}, {"0"}},
        {"Lighten", {0xFF0000, 0x00FF00, 5, "IMG_BLEND"}, {s(0xFFFF00)}},
        {"UnknownModeKeepsA", {0xFF0000, 0x00FF00, 9, "IMG_BLEND"}, {s(0xFF0000)}},
        {"NegativeModeKeepsA", {0x123456, 0x00FF00, -1, "IMG_BLEND"}, {s(0x123456)}},
        {"AlphaByteDropped", {argb(0xFFFF0000), 0, 9, "IMG_BLEND"}, {s(0xFF0000)}},
    }),
    op_row_name);

// These operations overwrite the image at its own address. The filters push 1 when they ran, also
// for an empty image, and 0 when the size is refused; IMG_FILL pushes the number of pixels it
// reached, so 0 there covers both a refusal and a seed outside the image.
class VmImgInPlace : public OpRows {};
TEST_P(VmImgInPlace, Row) { expect_row(GetParam()); }

// 3x3 seed image for the fill rows: the 1s left and below form one region.
const std::vector<int32_t> kFillImage = {1, 1, 2, 1, 2, 2, 1, 1, 1};

// Filling spreads to the four direct neighbours only, which is why the lone corner in the 2x2
// image counts 1. Filling with the colour already present still has to end and count 2, so the new
// colour alone cannot mark visited pixels. Threshold 128 turns grey 0x80 white and 0x7F black.
// Grayscale weighs the channels unequally: pure red becomes 76 (0x4C), pure green 149 (0x95), and
// white stays 255. An image starting at -2 with three pixels has only its last one in memory, at
// cell 0; that one is inverted and the result is still 1.
INSTANTIATE_TEST_SUITE_P(
    InPlace, VmImgInPlace,
    testing::ValuesIn(std::vector<OpRow>{
        {"FillRegion", {kImg, 3, 3, 0, 0, 9, 0, "IMG_FILL"}, {"6"}, cells_at(kImg, kFillImage),
         expect_at(kImg, {9, 9, 2, 9, 2, 2, 9, 9, 9})},
        {"FillFromTheOtherRegion", {kImg, 3, 3, 2, 1, 7, 0, "IMG_FILL"}, {"3"}, cells_at(kImg, kFillImage),
         expect_at(kImg, {1, 1, 7, 1, 7, 7, 1, 1, 1})},
        {"FillTolerance", {kImg, 3, 3, 0, 0, 9, 1, "IMG_FILL"}, {"9"}, cells_at(kImg, kFillImage),
         expect_at(kImg, {9, 9, 9, 9, 9, 9, 9, 9, 9})},
        {"FillDiagonalIsNotConnected", {kImg, 2, 2, 0, 0, 9, 0, "IMG_FILL"}, {"1"}, cells_at(kImg, {1, 2, 2, 1}),
         expect_at(kImg, {9, 2, 2, 1})},
        {"FillSameColourStillCounts", {kImg, 2, 1, 0, 0, 1, 0, "IMG_FILL"}, {"2"}, cells_at(kImg, {1, 1}),
         expect_at(kImg, {1, 1})},
        {"FillSeedOutsideRight", {kImg, 3, 3, 3, 0, 9, 0, "IMG_FILL"}, {"0"}, cells_at(kImg, kFillImage),
         expect_at(kImg, kFillImage)},
        {"FillSeedOutsideAbove", {kImg, 3, 3, 0, -1, 9, 0, "IMG_FILL"}, {"0"}, cells_at(kImg, kFillImage),
         expect_at(kImg, kFillImage)},
        {"FillLargerThanMemoryRefused", {kImg, 100000, 100000, 0, 0, 9, 0, "IMG_FILL"}, {"0"}, cells_at(kImg, {1}),
         expect_at(kImg, {1})},
        {"FillNegativeSize", {kImg, -3, -3, 0, 0, 9, 0, "IMG_FILL"}, {"0"}, cells_at(kImg, {1}), expect_at(kImg, {1})},

        {"ThresholdZeroMakesWhite", {kImg, 2, 1, 0, "IMG_THRESHOLD"}, {"1"}, cells_at(kImg, {0, 0x102030}),
         expect_at(kImg, {0xFFFFFF, 0xFFFFFF})},
        {"ThresholdSplits", {kImg, 2, 1, 128, "IMG_THRESHOLD"}, {"1"}, cells_at(kImg, {0x808080, 0x7F7F7F}),
         expect_at(kImg, {0xFFFFFF, 0})},
        {"InvertClearsAlpha", {kImg, 2, 1, "IMG_INVERT"}, {"1"}, cells_at(kImg, {0x102030, argb(0xFF102030)}),
         expect_at(kImg, {0xEFDFCF, 0xEFDFCF})},
        {"InvertTwiceRestoresColour", {kImg, 1, 1, "IMG_INVERT", "POP", kImg, 1, 1, "IMG_INVERT"}, {"1"},
         cells_at(kImg, {argb(0x7F102030)}), expect_at(kImg, {0x102030})},
        {"Grayscale", {kImg, 3, 1, "IMG_GRAYSCALE"}, {"1"}, cells_at(kImg, {0xFF0000, 0x00FF00, 0xFFFFFF}),
         expect_at(kImg, {0x4C4C4C, 0x959595, 0xFFFFFF})},
        {"EmptyImageDoesNothing", {kImg, -2, 1, "IMG_INVERT"}, {"1"}, cells_at(kImg, {5}), expect_at(kImg, {5})},
        {"LargerThanMemoryRefused", {kImg, 100000, 100000, "IMG_GRAYSCALE"}, {"0"}, cells_at(kImg, {0xFF0000}),
         expect_at(kImg, {0xFF0000})},
        // The last cell of memory is filtered, the pixels past it reported.
        {"ImageRunningPastMemory", {143999999, 3, 1, "IMG_INVERT"}, {"1"}, cells_at(143999999, {0}),
         expect_at(143999999, {0xFFFFFF}), "메모리 범위"},
        {"ImageBeforeMemory", {-2, 3, 1, "IMG_INVERT"}, {"1"}, cells_at(0, {0}), expect_at(0, {0xFFFFFF}), "메모리 범위"},
    }),
    op_row_name);

}  // namespace
