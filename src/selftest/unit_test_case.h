// The base of every test case the unit-test controller runs. The controller
// calls Init, Reset and Start when a run begins, Cycle in every registered
// task while it runs, and Finish once the case reports done.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"
#include "runtime/services/memory.h"
#include "selftest/mock_support.h"

// What a failing check raises when break on failure is set (continuable).
inline constexpr uint32_t kRaiseTestCheckFailed = 0xAFFEu;

class CUnitTestCase {
public:
    CUnitTestCase() = default;
    virtual ~CUnitTestCase();  // 0 (deleting): drops the server reference
    CUnitTestCase(const CUnitTestCase&) = delete;
    CUnitTestCase& operator=(const CUnitTestCase&) = delete;

    // Test cases live in module memory.
    static void* operator new(size_t size) { return MemAllocOrRaise(size); }
    static void operator delete(void* block) { MemFree(block); }

    virtual void Start() {}                                  // 1
    virtual void Cycle(ITaskContext* task, uint32_t cookie);  // 2
    virtual uint8_t Finish() { return 0; }                   // 3
    virtual void RunInFirstTask() {}                         // 4
    virtual void RunInSecondTask() {}                        // 5

    // Takes a reference on the server and keeps the flag.
    void Init(IObjectServer* server, uint32_t context, bool breakOnFailure);
    // Count 0, done 0, failed 1, message empty.
    void Reset();
    void Pass();
    // The first false condition ends the test as failed; with break on
    // failure set it then raises 0xAFFE (continuable) in the calling task.
    void Check(bool condition);
    void CountStep();
    void SetName(const char* format, ...);
    void SetDescription(const char* format, ...);
    void SetTag(uint32_t tag) { tag_ = tag; }

    uint32_t Tag() const { return tag_; }
    bool Failed() const { return failed_ != 0; }
    bool Done() const { return done_ != 0; }
    uint32_t Count() const { return count_; }
    const char* Name() const { return name_; }
    const char* Description() const { return description_; }
    const char* Message() const { return message_; }

protected:
    IObjectServer* Server() const { return server_; }
    IObjectServer* const* ServerRef() const { return &server_; }

private:
    IObjectServer* server_ = nullptr;
    uint32_t context_ = 0;
    uint8_t breakOnFailure_ = 0;
    char name_[kTextField] = {};
    char description_[kTextField] = {};
    uint32_t tag_ = 0;
    char message_[kTextField] = {};
    uint32_t count_ = 0;
    uint8_t done_ = 0;
    uint8_t failed_ = 0;
};
