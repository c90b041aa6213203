// lookup_testclient: opens a session with the scanner at ADDRESS through the client library,
// prints the session id and the client's last error and ends without closing it (a client that
// goes away).
#include <arpa/inet.h>

#include <lookupclient.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2 || SlmdInit() != 0)
        return 1;
    uint8_t target[SLM_ID_SIZE] = {SLM_KIND_IPV4};
    if (inet_pton(AF_INET, argv[1], target + 1) != 1)
        return 2;
    SlmOpenParam param{1, nullptr, 0, 0};
    SlmOpenResult* r = slmOpenService(target, 1, 1, 0, nullptr, &param, nullptr, nullptr);
    std::printf("%u %d\n", r->sessionId, r->sessionId != 0 ? 0 : slmGetLastError());
    return r->sessionId != 0 ? 0 : 1;
}
