// A Nux port: the endpoint through which a Pex device takes part in Nux
// messaging. It registers with the runtime system so that packets for its
// port number are delivered to it, allocates, builds, copies and sends
// packets, and may open a port at the Pex router besides. Received packets
// go to operation 1, which the device overrides (queue or process). The
// port holds no lock: the runtime calls the delivery in its own context.
//
// Operations stand in their slot order; the number is noted at each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pex/server/pex_records.h"

inline constexpr uint16_t kNuxPortKind = 80;
inline constexpr uint32_t kNuxPortTypeDevice = 4;
inline constexpr uint32_t kNuxPortTypeRouter = 10;
inline constexpr uint32_t kNuxPortFlagRegistered = 0x2;
inline constexpr uint32_t kNuxPortFlagRouter = 0x40;
inline constexpr uint16_t kNuxRouteKind = 8016;
inline constexpr uint16_t kNuxKeepPort = 0xFFFF;
inline constexpr uint32_t kNuxKeepType = 0xFFFFFFFFu;
inline constexpr uint32_t kNuxNameLength = 30;
inline constexpr uint32_t kNuxRouteNameCut = 26;
inline constexpr HRESULT kHrNuxNotAvailable = Hr(0x98110718u);
inline constexpr HRESULT kHrNuxShortPacket = Hr(0x98110705u);

class CNuxPort;

// What the router calls on the port.
class NuxRouterCallback {
public:
    explicit NuxRouterCallback(CNuxPort& port) : port_(port) {}
    virtual void StoreCookie(uint32_t cookie);          // 0
    virtual void ClearCookie();                         // 1
    virtual uint32_t Send(void* packet);                // 2
    virtual void OwnAddress(NuxAddress* address);       // 3

private:
    CNuxPort& port_;
};

class NuxRouterReceive {
public:
    explicit NuxRouterReceive(CNuxPort& port) : port_(port) {}
    virtual uintptr_t Pass0(uintptr_t, uintptr_t second) { return second; }  // 0
    virtual uintptr_t Pass1(uintptr_t, uintptr_t second) { return second; }  // 1
    // 2: a size other than 32 + the header's data length is refused with
    // 0x98110705 and the packet stays the caller's.
    virtual HRESULT Deliver(void* ignored, void* packet, uint32_t size);

private:
    CNuxPort& port_;
};

class CNuxPort {
public:
    CNuxPort(uint16_t port, const char* name, uint32_t type, uint32_t flags);
    CNuxPort(const CNuxPort&) = delete;
    CNuxPort& operator=(const CNuxPort&) = delete;

    virtual uint32_t SendPacket(void* packet);                             // 0: ownership passes; 1
    virtual void ReceivePacket(void* packet) = 0;                          // 1
    virtual void RejectPacket(void* packet);                               // 2
    virtual void* AllocPacket(uint32_t size);                              // 3
    virtual void FreePacket(void* packet);                                 // 4
    virtual void* DuplicatePacket(const void* packet);                     // 5
    virtual void* CopyPacketResized(const void* packet, uint32_t size);    // 6
    virtual void* AllocWithHeader(const void* header, uint32_t size);      // 7
    virtual void CopyBytes(void* destination, const void* source, uint32_t n);  // 8
    virtual void CopyPacket(void* destination, const void* packet);       // 9
    virtual void CopyHeader(void* destination, const void* source);       // 10
    virtual void SetOwnAddress(const NuxAddress* address);                // 11
    virtual void AnswerInPlace(void* packet, uint32_t error);             // 12
    virtual bool IsResponse(const void* packet);                          // 13
    virtual void GetOwnNetId(uint8_t* netId);                             // 14
    virtual uint16_t GetPortNumber();                                     // 15
    virtual void GetOwnAddress(NuxAddress* address);                      // 16
    virtual uint32_t GetRegistration();                                   // 17
    virtual uint32_t GetStatus();                                         // 18
    virtual void FillHeader(void* packet, uint16_t command, uint32_t length, const NuxAddress* target,
                            uint32_t invokeId, uint32_t error, uint16_t flags);  // 19
    virtual void FillHeaderNetId(void* packet, uint16_t command, uint32_t length, const uint8_t* netId,
                                 uint16_t port, uint32_t invokeId, uint32_t error, uint16_t flags);  // 20
    virtual void MakeResponse(void* packet);                              // 21
    virtual void SwapAddresses(void* packet);                             // 22
    virtual void ResponseHeaderFromRequest(void* destination, const void* request);  // 23
    virtual void* NewResponse(const void* request);                       // 24
    virtual void SetError(void* packet, uint32_t error);                  // 25
    virtual uint32_t Reserved26() { return 0xFFFFFFFFu; }                 // 26
    virtual const char* SetName(const char* name);                        // 27
    virtual const char* AppendName(const char* suffix);                   // 28
    virtual ~CNuxPort();                                                  // 29
    virtual HRESULT OpenNamed(IObjectServer* server, const char* name, uint16_t port, uint32_t type,
                              bool defer);                                // 30
    virtual HRESULT Open(IObjectServer* server, uint16_t port, uint32_t type, bool defer);  // 31
    virtual HRESULT OpenRouterPortNamed(IObjectServer* server, const char* name, uint16_t port,
                                        bool defer);                      // 32
    virtual HRESULT OpenRouterPort(IObjectServer* server, uint16_t port, bool defer);  // 33
    virtual HRESULT Close();                                              // 34
    virtual void ProcessPacket(void* packet);                             // 35
    // 36-46: the router port's own operations, the words passed unchanged;
    // 0x98110718 while no router port is open.
    virtual HRESULT RouterOperation1(uintptr_t a, uintptr_t b, uintptr_t c);   // 36
    virtual HRESULT RouterOperation2(uintptr_t a, uintptr_t b, uintptr_t c);   // 37
    virtual HRESULT RouterOperation4(uintptr_t a, uintptr_t b, uintptr_t c);   // 38
    virtual HRESULT RouterOperation5(uintptr_t a, uintptr_t b, uintptr_t c);   // 39: on failure 4 with a
    virtual HRESULT RouterOperation6(uintptr_t a, uintptr_t b, uintptr_t c);   // 40
    virtual HRESULT RouterOperation8(uintptr_t a, uintptr_t b, uintptr_t c);   // 41
    virtual HRESULT RouterOperation9(uintptr_t a, uintptr_t b, uintptr_t c);   // 42
    virtual HRESULT RouterOperation10(uintptr_t a, uintptr_t b);               // 43
    virtual HRESULT RouterOperation3(uintptr_t a, uintptr_t b, uintptr_t c);   // 44
    virtual HRESULT RouterOperation12(uintptr_t a, uintptr_t b, uintptr_t c);  // 45
    virtual HRESULT RouterOperation13(uintptr_t a, uintptr_t b, uintptr_t c);  // 46
    // 47-50: IRuntimeSystem operations 8, 15, 9 and 10; 0 (nothing) while
    // detached.
    virtual void* RuntimeAllocate(size_t size);  // 47
    virtual HRESULT RuntimeOperation15();        // 48
    virtual void RuntimeFree(void* block);       // 49
    virtual HRESULT RuntimeOperation10();        // 50
    virtual HRESULT AttachAndRegister(IRuntimeSystem* runtime);           // 51
    virtual void UnregisterAndDetach();                                   // 52
    virtual const NuxAddress* RouteTarget() { return nullptr; }          // 53
    virtual void AfterRegistration() {}                                   // 54
    virtual void BeforeUnregistration() {}                                // 55
    virtual HRESULT AddRoute(NuxAddress* address, const char* name);      // 56
    virtual HRESULT RemoveRoute(const uint8_t* netId);                    // 57

    const char* Name() const { return name_; }
    uint32_t PortType() const { return portType_; }
    uint32_t PortFlags() const { return portFlags_; }
    IRuntimeSystem* Runtime() const { return runtime_; }
    IPexRouterPort* RouterPort() const { return routerPort_; }
    uint32_t Cookie() const { return cookie_; }
    NuxRouterReceive& Receive() { return receive_; }

private:
    friend class NuxRouterCallback;
    static void Deliver(void* port, void* packet);
    HRESULT OpenAtRouter();
    void ReleaseRuntime();

    NuxAddress own_{};
    uint32_t registration_ = 0;
    uint32_t status_ = 0;
    uint32_t portType_;
    uint32_t portFlags_;
    char name_[kNuxNameLength + 1] = {};
    NuxRouterCallback callback_{*this};
    NuxRouterReceive receive_{*this};
    NuxDelivery delivery_{};
    IRuntimeSystem* runtime_ = nullptr;
    uint32_t runtimeOid_ = 0x01000000u;
    uint32_t cookie_ = 0;
    IPexRouterPort* routerPort_ = nullptr;
};
