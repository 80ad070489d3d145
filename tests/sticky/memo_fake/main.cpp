// memo_fake_server --port N [--tls CERT KEY]
// Prints the port it listens on (127.0.0.1), then serves until SIGTERM.
#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/sticky/memo_fake/memo_fake_server.h"

int main(int argc, char** argv) {
    memo_fake::Options opts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            opts.port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--tls") == 0 && i + 2 < argc) {
            opts.cert_file = argv[++i];
            opts.key_file = argv[++i];
        } else {
            std::fprintf(stderr, "usage: memo_fake_server --port N [--tls CERT KEY]\n");
            return 2;
        }
    }
    // Block the stop signals before the server thread starts, so only sigwait
    // below receives them.
    sigset_t stop_set;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, SIGTERM);
    sigaddset(&stop_set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_set, nullptr);

    memo_fake::Server server;
    if (!server.start(opts)) {
        std::fprintf(stderr, "memo_fake_server: cannot listen\n");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop_set, &sig);
    server.stop();
    return 0;
}
