// A host for the harness classes: tasks, the server's trace captured, the
// classes created in module memory and walked through their states.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "runtime/component/component_object.h"

class HarnessHost : public ::testing::Test {
protected:
    HarnessHost() {
        host.trace.SetEcho(false);
        host.trace.SetCapture(true);
    }
    ~HarnessHost() override {
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
            WalkComponentObject(host.server, *it, kHostStateInit, nullptr);
            (*it)->Release();
        }
    }

    void AddTask(uint32_t oid, int64_t cycleNs = 1000000) {
        ASSERT_EQ(host.tasks.AddTask({oid, "task", cycleNs, 0, 0}), S_OK_);
    }
    void Tick(uint32_t oid, int n = 1) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(host.tasks.Tick(oid), S_OK_);
    }

    // A new object held by the test (and released at its end).
    template <class T>
    T* Make(uint32_t oid, const char* name) {
        T* object = NewComObject<T>();
        object->AddRef();
        object->SetObjectId(oid);
        object->SetObjectName(name);
        objects_.push_back(object);
        return object;
    }
    HRESULT Walk(IComponentObject* object, uint32_t state, const InitParamListBuilder* list = nullptr) {
        return WalkComponentObject(host.server, object, state, list ? list->List() : nullptr);
    }

    // Trace lines with the given code (any code when 0).
    std::vector<std::string> Traced(uint32_t code = 0) const {
        std::vector<std::string> out;
        for (const TraceLine& l : host.trace.Lines())
            if (code == 0 || l.code == code) out.push_back(l.text);
        return out;
    }
    bool TracedLine(const std::string& text) const {
        for (const TraceLine& l : host.trace.Lines())
            if (l.text == text) return true;
        return false;
    }

    Host host;

private:
    std::vector<IComponentObject*> objects_;
};
