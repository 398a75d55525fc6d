#pragma once

#include "connections/http/HTTPServer.h"

namespace vel::test {

// The listener failing while it runs, as accept() would report it: it closes
// and the failure's sentence goes out through onStatus.
struct HTTPServerFaultInjection {
    static void failListener(HTTPServer& server, int errnoValue) { server.fail(errnoValue); }
};

}  // namespace vel::test
