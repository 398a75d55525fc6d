// Serves forever on 127.0.0.1:PORT with a handler that does no work, so a load
// generator measures only the server: accept, read, parse, reply, close.
//   http_server_bench PORT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "connections/http/HTTPServer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    const long port = std::strtol(argv[1], nullptr, 10);
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "bad port: %s\n", argv[1]);
        return 2;
    }

    vel::SystemClock clock;
    vel::PollLoop loop(clock);
    const vel::Bytes body = vel::toBytes("<p>hello</p>\n");
    vel::HTTPServer server(loop, clock, [&body](const vel::HTTPRequest&) {
        vel::HTTPResponse response;
        response.type = "text/html";
        response.data = body;
        return response;
    });
    server.onStatus.listen([](const std::string& status) {
        std::printf("%s\n", status.c_str());
        std::fflush(stdout);
    });
    try {
        server.start(static_cast<std::uint16_t>(port), vel::BindAddress::loopbackOnly);
    } catch (const vel::HTTPServerFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    loop.run();
}
