// Load on a kvhost run's loopback Pex port (127.0.0.1 only), for the
// measurement script and the race-detector run; not a benchmark program of
// the build (scripts/port_load.sh and scripts/tsan_port.sh compile it).
//
//   pex_port_load loop PORT CLIENTS SECONDS REQUEST...
//     CLIENTS connections, each closed-loop: one request, its answer
//     (matched by invoke id), the next, cycling through the REQUESTs, for
//     SECONDS. Prints round trips, their rate and latency percentiles;
//     fails when an answer is a refusal (a packet error or a non-zero
//     result): a rate of refusals measures nothing.
//   pex_port_load burst PORT COUNT late|along REQUEST [OTHER]
//     COUNT copies of REQUEST back to back on one connection, the answers
//     read along the way or only after the last send, while a second
//     connection sends OTHER (by default a JSON ping) closed-loop. Prints
//     answers, their results and the other connection's answers meanwhile,
//     those refused apart.
//
//   pex_port_load pipeline PORT CLIENTS SECONDS DEPTH REQUEST...
//     CLIENTS connections, each keeping DEPTH requests in flight (cycling
//     through the REQUESTs) for SECONDS. Prints the requests answered; fails
//     unless every one is answered with result 0 and data, in the order
//     sent on its connection.
//   pex_port_load churn PORT SECONDS COUNT REQUEST
//     One client that connects, sends COUNT copies of REQUEST back to back
//     and closes without reading, again and again, while another connection
//     pings closed-loop; prints the connections made and the pings' latency
//     (fails when a ping takes longer than 0.1 s or is refused).
//
// REQUEST:
//   json:TEXT              ReadWrite 0xF070 to the JSON application (0x05030000)
//   jsonfile:PATH          the same with the text of a file
//                          at the object port (Nux port 300), TEXT with its NUL
//   read:OID:GROUP:LENGTH  Read of GROUP from object OID at the object port
//   symbol:PORT:NAME:LENGTH  at the Pex device on PORT: a handle of NAME
//                          (0xF003) once per connection, then reads by it (0xF005)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

#pragma pack(push, 1)
// Copied to and from the socket as raw bytes, with the payload of length bytes right behind it.
// The fields travel in host byte order while Put32 writes the low byte first, so the two agree
// only on a little-endian host.
struct Header {
    uint8_t targetNet[6];
    uint16_t targetPort;
    uint8_t sourceNet[6];
    uint16_t sourcePort;
    uint16_t command;
    uint16_t flags;
    uint32_t length;
    uint32_t error;
    uint32_t invoke;
};
#pragma pack(pop)
// 6+2+6+2+2+2+4+4+4 = 32. The size is used to cut the answers out of the byte stream, so a changed
// header would shift every later read.
static_assert(sizeof(Header) == 32);

constexpr uint16_t kObjectPort = 300;
constexpr uint32_t kJsonApp = 0x05030000;

// The defaults describe a ReadWrite (command 9) at the object port; both kinds of read switch to
// command 2. For a symbol the payload stays empty here, because it needs a handle that Prepare
// fetches on the connection itself; length is used only there.
struct Request {
    uint16_t port = kObjectPort;
    uint16_t command = 9;
    std::vector<uint8_t> payload;
    std::string symbol;  // a device read: taken by handle first
    uint32_t length = 0;
};

// Appends low byte first on any host: 0xF070 becomes 70 F0 00 00.
void Put32(std::vector<uint8_t>& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller makes sure that four bytes are there. The top byte is widened to unsigned before the
// shift, since a value of 0x80 or more shifted by 24 does not fit an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Expects a fresh r, because the payload is appended to. Returns false for an unknown prefix, a
// file that does not open or a missing field.
bool ParseRequest(const std::string& spec, Request& r) {
    // rfind with position 0 tests only the start of the string. The two prefixes cannot be
    // confused, as they differ in their fifth character.
    const bool file = spec.rfind("jsonfile:", 0) == 0;
    if (file || spec.rfind("json:", 0) == 0) {
        std::string text = spec.substr(5);
        if (file) {
            FILE* f = std::fopen(spec.c_str() + 9, "rb");
            if (!f) return false;
            text.clear();
            char buffer[65536];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
            std::fclose(f);
        }
        Put32(r.payload, 0xF070);
        Put32(r.payload, kJsonApp);
        // Room for an answer of up to 1 MiB (1048576 bytes); the four words are group, offset,
        // read length and write length.
        Put32(r.payload, 1u << 20);
        // The length counts the closing NUL appended below: a text of 10 characters announces 11
        // bytes and sends 11.
        Put32(r.payload, static_cast<uint32_t>(text.size() + 1));
        r.payload.insert(r.payload.end(), text.begin(), text.end());
        r.payload.push_back(0);
        return true;
    }
    unsigned long a = 0, b = 0, c = 0;
    // %li takes decimal and 0x forms alike. The spec names the object first but the payload starts
    // with the group: read:0x10:0x20:8 is sent as 0x20, 0x10, 8.
    if (spec.rfind("read:", 0) == 0 && std::sscanf(spec.c_str() + 5, "%li:%li:%li", (long*)&a, (long*)&b, (long*)&c) == 3) {
        r.command = 2;
        Put32(r.payload, static_cast<uint32_t>(b));
        Put32(r.payload, static_cast<uint32_t>(a));
        Put32(r.payload, static_cast<uint32_t>(c));
        return true;
    }
    if (spec.rfind("symbol:", 0) == 0) {
        // The name lies between the first colon after the port and the last colon of the spec, so
        // it may hold colons itself. In symbol:851:MAIN.x:4 these are at 10 and 17, giving port
        // 851, name MAIN.x and length 4. With no length the two positions coincide and the spec is
        // rejected.
        const size_t p1 = spec.find(':', 7), p2 = spec.rfind(':');
        if (p1 == std::string::npos || p2 <= p1) return false;
        r.port = static_cast<uint16_t>(std::strtoul(spec.substr(7, p1 - 7).c_str(), nullptr, 0));
        r.symbol = spec.substr(p1 + 1, p2 - p1 - 1);
        r.length = static_cast<uint32_t>(std::strtoul(spec.substr(p2 + 1).c_str(), nullptr, 0));
        r.command = 2;
        return true;
    }
    return false;
}

// The caller owns the returned descriptor and closes it; -1 means that no connection was made.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Without this, Nagle's algorithm may hold a small packet back until earlier data is
    // acknowledged, and the latencies would include that wait.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the peer into a false return instead of a SIGPIPE that ends the process.
bool SendAll(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n) {
        const ssize_t k = send(fd, c, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// False when the peer closes, on an error and when a receive timeout set on the socket runs out.
// Bytes already taken are then lost to the framing, so the connection cannot be used further.
bool RecvAll(int fd, void* p, size_t n) {
    char* c = static_cast<char*>(p);
    while (n) {
        const ssize_t k = recv(fd, c, n, 0);
        if (k <= 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Builds header and payload as one block, so a single SendAll carries both. The source fields stay
// zero; the answer is recognised by its invoke id alone.
std::vector<uint8_t> Packet(uint16_t port, uint16_t command, const std::vector<uint8_t>& payload, uint32_t invoke) {
    Header h{};
    const uint8_t local[6] = {127, 0, 0, 1, 1, 1};
    std::memcpy(h.targetNet, local, 6);
    h.targetPort = port;
    h.command = command;
    h.flags = 0x0004;
    h.length = static_cast<uint32_t>(payload.size());
    h.invoke = invoke;
    std::vector<uint8_t> packet(sizeof h);
    std::memcpy(packet.data(), &h, sizeof h);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// One answer packet; false when the link broke.
bool ReadAnswer(int fd, Header& h, std::vector<uint8_t>& data) {
    // A length above 16 MiB is refused before the buffer is sized. The body then stays unread in
    // the stream, so callers give the connection up.
    if (!RecvAll(fd, &h, sizeof h) || h.length > (16u << 20)) return false;
    data.resize(h.length);
    return h.length == 0 || RecvAll(fd, data.data(), h.length);
}

// One request in flight: sends it, then reads and drops packets until one has the answer bit (flag
// 1) and this invoke id. A true return says only that an answer came; the caller still checks the
// header error and the result word.
bool RoundTrip(int fd, uint16_t port, uint16_t command, const std::vector<uint8_t>& payload, uint32_t invoke,
               Header& h, std::vector<uint8_t>& data) {
    if (!SendAll(fd, Packet(port, command, payload, invoke).data(), sizeof(Header) + payload.size())) return false;
    for (;;) {
        if (!ReadAnswer(fd, h, data)) return false;
        if ((h.flags & 1) && h.invoke == invoke) return true;
    }
}

// The payload of one round of `r` on this connection (a device read by its handle).
bool Prepare(int fd, const Request& r, std::vector<uint8_t>& payload) {
    if (r.symbol.empty()) {
        payload = r.payload;
        return true;
    }
    // Asks for the handle with a ReadWrite: group 0xF003, offset 0, 4 bytes to read back, and the
    // name written without a NUL.
    std::vector<uint8_t> p;
    Put32(p, 0xF003);
    Put32(p, 0);
    Put32(p, 4);
    Put32(p, static_cast<uint32_t>(r.symbol.size()));
    p.insert(p.end(), r.symbol.begin(), r.symbol.end());
    Header h{};
    std::vector<uint8_t> data;
    // The answer holds the result at byte 0, the data length at 4 and the handle at 8, so fewer
    // than 12 bytes hold no handle. Invoke id 1 stays clear of the ids from 100 or 1000 that the
    // runs use.
    if (!RoundTrip(fd, r.port, 9, p, 1, h, data) || h.error || data.size() < 12 || Get32(data.data())) return false;
    payload.clear();
    Put32(payload, 0xF005);
    Put32(payload, Get32(data.data() + 8));
    Put32(payload, r.length);
    return true;
}

// One per client, written by that client's thread alone and read after the join, so it needs no
// lock. A latency in 32-bit nanoseconds reaches about 4.29 s.
struct Tally {
    std::vector<uint32_t> latencyNs;
    long packetErrors = 0, failedResults = 0;
    bool broken = false;
};

// Sorts the samples in place and takes the one at index q * n, held to the last: of 10 samples p50
// is index 5, the sixth smallest. With no samples it prints zeros. The division by 1e3 turns
// nanoseconds into microseconds.
void Percentiles(std::vector<uint32_t>& all, double seconds, const char* what) {
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * all.size()))] / 1e3; };
    std::printf("%s: %zu round trips in %.2f s, %.0f/s; latency us p50 %.1f p90 %.1f p99 %.1f max %.1f\n", what,
                all.size(), seconds, all.size() / seconds, at(0.5), at(0.9), at(0.99), all.empty() ? 0.0 : all.back() / 1e3);
}

int Loop(int port, int clients, double seconds, const std::vector<Request>& requests) {
    // Sized before the first thread starts and never resized, so the references the threads take
    // stay valid.
    std::vector<Tally> tallies(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    // One deadline for all clients. Connecting and fetching handles happens after start, so it
    // counts towards the measured time.
    const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Tally& t = tallies[static_cast<size_t>(c)];
            const int fd = Connect(port);
            std::vector<std::vector<uint8_t>> payloads(requests.size());
            for (size_t i = 0; i < requests.size() && fd >= 0; ++i)
                if (!Prepare(fd, requests[i], payloads[i])) t.broken = true;
            if (fd < 0 || t.broken) {
                t.broken = true;
                if (fd >= 0) close(fd);
                return;
            }
            Header h{};
            std::vector<uint8_t> data;
            // The invoke id also picks the request: with three of them 100 % 3 = 1, so the second
            // goes first, then the third, then the first. The clock is read only between round
            // trips, so the last one may end after the deadline.
            for (uint32_t invoke = 100; Clock::now() < until; ++invoke) {
                const Request& r = requests[invoke % requests.size()];
                const auto sent = Clock::now();
                if (!RoundTrip(fd, r.port, r.command, payloads[invoke % requests.size()], invoke, h, data)) {
                    t.broken = true;
                    break;
                }
                t.latencyNs.push_back(static_cast<uint32_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count()));
                // Each refused answer is counted once, as a packet error or as a failed result.
                // Its latency is already in the list, which is why refusals make the whole run
                // fail.
                if (h.error) ++t.packetErrors;
                else if (data.size() < 4 || Get32(data.data())) ++t.failedResults;
            }
            close(fd);
        });
    }
    for (auto& t : threads) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<uint32_t> all;
    long errors = 0, failed = 0, broken = 0;
    for (Tally& t : tallies) {
        all.insert(all.end(), t.latencyNs.begin(), t.latencyNs.end());
        errors += t.packetErrors;
        failed += t.failedResults;
        broken += t.broken;
    }
    char what[64];
    std::snprintf(what, sizeof what, "%d client%s", clients, clients == 1 ? "" : "s");
    Percentiles(all, took, what);
    std::printf("  packet errors %ld, non-zero results %ld, broken connections %ld\n", errors, failed, broken);
    if (errors || failed) std::printf("  refused answers: the rate above counts no served request\n");
    return broken || errors || failed ? 1 : 0;
}

// Two connections run side by side: one takes the burst, the other does single round trips to show
// whether other clients are still served. The exit value depends only on the number of burst
// answers; their results are printed, not judged.
int Burst(int port, int count, bool late, const Request& request, const Request& otherRequest) {
    const int fd = Connect(port);
    if (fd < 0) return 1;
    std::vector<uint8_t> payload;
    if (!Prepare(fd, request, payload)) return 1;
    std::atomic<bool> done{false};
    std::atomic<long> pings{0}, refusals{0};
    std::thread other([&] {
        const int o = Connect(port);
        std::vector<uint8_t> otherPayload;
        if (o < 0 || !Prepare(o, otherRequest, otherPayload)) {
            if (o >= 0) close(o);
            return;
        }
        Header h{};
        std::vector<uint8_t> data;
        // done is looked at between round trips, so the join below waits for the answer still
        // under way.
        for (uint32_t i = 100; !done; ++i) {
            if (!RoundTrip(o, otherRequest.port, otherRequest.command, otherPayload, i, h, data)) break;
            if (!h.error && data.size() >= 4 && !Get32(data.data())) ++pings;
            else ++refusals;
        }
        close(o);
    });
    std::map<std::string, long> results;
    long answers = 0;
    // Reads until n answers have come or the link breaks. Exactly one thread runs it, the reader
    // or the main thread, and the totals are printed after that has ended, so they need no lock.
    auto read = [&](long n) {
        Header h{};
        std::vector<uint8_t> data;
        for (; n > 0 && ReadAnswer(fd, h, data); --n) {
            ++answers;
            char key[48];
            // Answers are grouped by this text. One too short for a result word is listed as
            // 0xFFFFFFFF.
            if (h.error) std::snprintf(key, sizeof key, "packet error 0x%X", h.error);
            else std::snprintf(key, sizeof key, "result 0x%08X", data.size() >= 4 ? Get32(data.data()) : 0xFFFFFFFFu);
            ++results[key];
        }
    };
    std::thread reader;
    // Started before the send, so answers are drained while requests still go out; the two threads
    // use opposite directions of one socket.
    if (!late) reader = std::thread([&] { read(count); });
    // All requests are joined into one buffer first, so no time for building packets falls between
    // them on the wire.
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> p = Packet(request.port, request.command, payload, 1000u + static_cast<uint32_t>(i));
        all.insert(all.end(), p.begin(), p.end());
    }
    const bool sent = SendAll(fd, all.data(), all.size());
    if (late) read(count);
    else reader.join();
    // Set after the last burst answer was read, so the count of the other connection covers the
    // whole burst.
    done = true;
    other.join();
    close(fd);
    std::printf("burst of %d (%s): %s, %ld answers;", count, late ? "read after the last send" : "read along",
                sent ? "all sent" : "send failed", answers);
    for (const auto& [key, n] : results) std::printf(" %s: %ld;", key.c_str(), n);
    std::printf(" answers on another connection meanwhile: %ld (refused: %ld)\n", pings.load(), refusals.load());
    return answers == count ? 0 : 1;
}

// Each client has a sending thread and a reading thread on one socket. Ids run upwards from 100;
// those from next up to sent are in flight, and the reader makes room for the sender by moving
// next on.
int Pipeline(int port, int clients, double seconds, int depth, const std::vector<Request>& requests) {
    struct Result {
        long answered = 0, refused = 0, reordered = 0;
        bool broken = false;
    };
    std::vector<Result> results(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Result& r = results[static_cast<size_t>(c)];
            const int fd = Connect(port);
            // Every answer comes within the owed time.
            timeval wait{12, 0};
            // A recv without data for 12 s fails and marks the client broken, so a lost answer
            // ends the run instead of blocking the join for good.
            if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::vector<std::vector<uint8_t>> payloads(requests.size());
            for (size_t i = 0; i < requests.size() && fd >= 0; ++i)
                if (!Prepare(fd, requests[i], payloads[i])) r.broken = true;
            if (fd < 0 || r.broken) {
                r.broken = true;
                if (fd >= 0) close(fd);
                return;
            }
            // One past the last id sent. It is atomic because the sender stores it without the
            // mutex while the reader compares it.
            std::atomic<uint32_t> sent{100};
            std::atomic<bool> stop{false};
            std::mutex m;
            std::condition_variable room;
            uint32_t next = 100;  // the answer expected next
            // The answers, read as they come: each must be the next sent.
            std::thread reader([&] {
                Header h{};
                std::vector<uint8_t> data;
                for (;;) {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        // Both conditions are needed: next equals sent at the very start too, and
                        // stop alone would leave answers that are still owed unread.
                        if (stop && next == sent) return;
                    }
                    if (!ReadAnswer(fd, h, data)) {
                        r.broken = true;
                        break;
                    }
                    if (!(h.flags & 1)) continue;
                    std::lock_guard<std::mutex> lock(m);
                    // The expectation restarts from the id that came, so one lost answer counts
                    // once. A swap counts three times: for 100, 102, 101, 103 the last three each
                    // differ from the id expected.
                    if (h.invoke != next) ++r.reordered;
                    // Nine bytes are the result word, the length word and at least one byte of
                    // data; a success without data counts as refused.
                    if (h.error || data.size() < 9 || Get32(data.data())) ++r.refused;
                    else ++r.answered;
                    next = h.invoke + 1;
                    room.notify_one();
                }
                // Reached when the link broke. The sender may be waiting for room that no answer
                // will make any more, so it has to be told to stop and woken.
                std::lock_guard<std::mutex> lock(m);
                stop = true;
                room.notify_one();
            });
            for (uint32_t invoke = 100; Clock::now() < until; ++invoke) {
                {
                    std::unique_lock<std::mutex> lock(m);
                    // invoke - next is the number in flight. With depth 8 and next at 100, ids 100
                    // to 107 pass and 108 waits until the answer to 100 has moved next to 101.
                    room.wait(lock, [&] { return stop || invoke - next < uint32_t(depth); });
                    if (stop) break;
                }
                const size_t k = invoke % requests.size();
                const auto packet = Packet(requests[k].port, requests[k].command, payloads[k], invoke);
                if (!SendAll(fd, packet.data(), packet.size())) {
                    r.broken = true;
                    break;
                }
                sent = invoke + 1;
            }
            {
                std::lock_guard<std::mutex> lock(m);
                stop = true;
            }
            reader.join();
            // Both threads' work is over here, so next is read without the lock. A difference
            // means that requests stayed unanswered.
            if (next != sent) r.broken = true;
            close(fd);
        });
    }
    for (auto& t : threads) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    long answered = 0, refused = 0, reordered = 0, broken = 0;
    for (const Result& r : results) {
        answered += r.answered;
        refused += r.refused;
        reordered += r.reordered;
        broken += r.broken;
    }
    std::printf("%d client%s pipelining %d deep: %ld answered in %.2f s (%.0f/s); refused %ld, out of order %ld, "
                "broken connections %ld\n",
                clients, clients == 1 ? "" : "s", depth, answered, took, answered / took, refused, reordered, broken);
    return refused || reordered || broken ? 1 : 0;
}

// The main thread opens and drops connections while a second thread pings on one that stays open;
// the pings show what the dropped ones cost another client. The plain variables belong to the ping
// thread until it is joined.
int Churn(int port, double seconds, int count, const Request& request) {
    std::atomic<bool> done{false};
    std::vector<uint32_t> pings;
    long refused = 0;
    bool broken = false;
    std::thread other([&] {
        const int o = Connect(port);
        if (o < 0) {
            broken = true;
            return;
        }
        Request ping;
        ParseRequest("json:{\"requestType\":\"ping\"}", ping);
        Header h{};
        std::vector<uint8_t> data;
        for (uint32_t i = 100; !done; ++i) {
            const auto sent = Clock::now();
            if (!RoundTrip(o, ping.port, ping.command, ping.payload, i, h, data)) {
                broken = true;
                break;
            }
            pings.push_back(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count()));
            if (h.error || data.size() < 4 || Get32(data.data())) ++refused;
            // The pause holds the pings below about a thousand a second, so they add little load
            // of their own.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(o);
    });
    // The block is built once, before the clock starts, so a round is only connect, send and
    // close.
    std::vector<uint8_t> payload = request.payload, all;
    for (int i = 0; i < count; ++i) {
        const auto p = Packet(request.port, request.command, payload, 1000u + static_cast<uint32_t>(i));
        all.insert(all.end(), p.begin(), p.end());
    }
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long connections = 0;
    while (Clock::now() < until) {
        const int fd = Connect(port);
        if (fd < 0) continue;
        SendAll(fd, all.data(), all.size());
        // The answers are left unread on purpose: the server has to cope with a client that goes
        // away while its requests are being served.
        close(fd);
        ++connections;
    }
    done = true;
    other.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("churn: %ld connections of %d requests each in %.1f s;", connections, count, took);
    Percentiles(pings, took, " pings on another connection");
    // 100000000 ns are 0.1 s. The test for an empty list comes first because max_element would
    // then return the end iterator, which must not be read.
    const bool slow = !pings.empty() && *std::max_element(pings.begin(), pings.end()) > 100000000u;
    std::printf("  pings refused %ld, a ping above 0.1 s: %s\n", refused, slow ? "yes" : "no");
    // A run without a single ping fails too, since it shows nothing about the other connection.
    return broken || refused || slow || pings.empty() ? 1 : 0;
}

}  // namespace

// Exit codes: 0 when the run met its conditions, 1 when it did not, 2 for a wrong command line or
// a request that does not parse.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // The argument count guarantees at least one request, which Loop needs because it takes the id
    // modulo their number.
    if (mode == "loop" && argc >= 6) {
        std::vector<Request> requests;
        for (int i = 5; i < argc; ++i) {
            Request r;
            if (!ParseRequest(argv[i], r)) {
                std::fprintf(stderr, "bad request %s\n", argv[i]);
                return 2;
            }
            requests.push_back(r);
        }
        return Loop(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), requests);
    }
    if (mode == "burst" && (argc == 6 || argc == 7)) {
        Request r, other;
        if (!ParseRequest(argv[5], r) || !ParseRequest(argc == 7 ? argv[6] : "json:{\"requestType\":\"ping\"}", other))
            return 2;
        // Any word other than late selects reading along the way.
        return Burst(std::atoi(argv[2]), std::atoi(argv[3]), std::string(argv[4]) == "late", r, other);
    }
    if ((mode == "pipeline" && argc >= 7) || (mode == "churn" && argc == 6)) {
        std::vector<Request> requests;
        // Requests start one place later for pipeline, after its DEPTH. Both argument checks
        // ensure at least one, so requests[0] exists.
        for (int i = mode == "churn" ? 5 : 6; i < argc; ++i) {
            Request r;
            if (!ParseRequest(argv[i], r)) {
                std::fprintf(stderr, "bad request %s\n", argv[i]);
                return 2;
            }
            requests.push_back(r);
        }
        if (mode == "churn") return Churn(std::atoi(argv[2]), std::atof(argv[3]), std::atoi(argv[4]), requests[0]);
        return Pipeline(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), std::atoi(argv[5]), requests);
    }
    std::fprintf(stderr,
                 "usage: pex_port_load loop PORT CLIENTS SECONDS REQUEST...\n"
                 "       pex_port_load burst PORT COUNT late|along REQUEST [OTHER]\n"
                 "       pex_port_load pipeline PORT CLIENTS SECONDS DEPTH REQUEST...\n"
                 "       pex_port_load churn PORT SECONDS COUNT REQUEST\n");
    return 2;
}
