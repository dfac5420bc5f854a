// Small pieces the command-group handlers share: keys, switches, the
// payloads they allocate and the parameter records they preset and read.
#pragma once

#include <cstdint>
#include <cstring>

#include "json/json_request_core.h"
#include "runtime/services/memory.h"
#include "runtime/util/no_value.h"

inline void JsonKey(JsonWriter& w, const char* name) {
    w.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name)));
}

// A switch of the data object counts only when its value is true.
inline bool JsonSwitch(const JsonValue& data, const char* name) {
    const JsonValue* v = FindMember(data, name);
    return v && v->IsTrue();
}

// A zeroed payload of `T` (module memory; a failure raises) with its head.
template <class T>
T* NewJsonPayload(uint32_t type) {
    auto* p = static_cast<T*>(MemAllocOrRaise(sizeof(T)));
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    p->head = {type, static_cast<uint32_t>(sizeof(T))};
    return p;
}

// The request record of a built payload, or of a failure (the payload freed).
template <class T>
JsonCommandRequest JsonBuilt(T* payload, HRESULT result, uint32_t objectId, uint32_t feedbackKind,
                             uint32_t feedbackSize, uint32_t channelKind = 0, uint32_t channelSize = 0) {
    JsonCommandRequest r;
    r.objectId = objectId;
    r.result = result;
    if (Failed(result)) {
        MemFree(payload);
        return r;
    }
    r.valid = true;
    r.payload = &payload->head;
    r.feedbackKind = feedbackKind;
    r.feedbackSize = feedbackSize;
    r.channelKind = channelKind;
    r.channelSize = channelSize;
    return r;
}

inline JsonCommandRequest JsonNotBuilt(uint32_t objectId) {
    JsonCommandRequest r;
    r.objectId = objectId;
    r.result = kHrJsonBadField;
    return r;
}

// A record the caller preset, read without looking at the result: an
// object that does not answer leaves the preset.
inline void JsonReadRecord(IServedObject* object, uint32_t pid, void* record, uint32_t size) {
    uint32_t length = size;
    if (object) object->GetObjPara(pid, &length, record, 0);
}

// A little-endian field of a parameter record.
template <class T>
T JsonRecordAt(const uint8_t* record, size_t at) {
    T v;
    std::memcpy(&v, record + at, sizeof v);
    return v;
}

// A double of a parameter record, markers in their "#" forms.
inline void JsonRecordDouble(JsonWriter& w, const char* key, const uint8_t* record, size_t at) {
    JsonKey(w, key);
    WriteSpecialDouble(w, JsonRecordAt<double>(record, at));
}

// `count` doubles from `from` preset to no value.
inline void JsonPresetNoValue(uint8_t* record, size_t from, size_t count) {
    for (size_t i = 0; i < count; ++i) std::memcpy(record + from + 8 * i, &kNoValueMarker, 8);
}

// Exactly `text`, case-sensitive.
inline bool JsonTextIs(const JsonValue& v, const char* text) {
    return v.IsString() && v.GetStringLength() == std::strlen(text) &&
           std::memcmp(v.GetString(), text, v.GetStringLength()) == 0;
}

// A member named exactly `name` (case-sensitive), wherever it stands.
inline bool JsonHasExactMember(const JsonValue& object, const char* name) {
    if (!object.IsObject()) return false;
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m)
        if (JsonTextIs(m->name, name)) return true;
    return false;
}

// An array of at most `max` unsigned 32-bit ids.
inline bool JsonIdList(const JsonValue* ids, size_t max) {
    if (!ids || !ids->IsArray() || ids->Size() > max) return false;
    for (const JsonValue& e : ids->GetArray())
        if (!e.IsUint()) return false;
    return true;
}

// Every filter an object with a string "id" and a "value".
inline bool JsonFilterList(const JsonValue* filters) {
    if (!filters || !filters->IsArray()) return false;
    for (const JsonValue& f : filters->GetArray()) {
        const JsonValue* id = FindMember(f, "id");
        if (!f.IsObject() || !id || !id->IsString() || !FindMember(f, "value")) return false;
    }
    return true;
}

// A counted reference to a listed object.
struct JsonServedRef {
    IServedObject* object = nullptr;
    JsonServedRef(IObjectServer* server, uint32_t oid) {
        void* p = nullptr;
        if (server && Succeeded(server->GetObjectByOid(oid, kIidServedObject, &p)) && p)
            object = static_cast<IServedObject*>(p);
    }
    ~JsonServedRef() {
        if (object) object->Release();
    }
    JsonServedRef(const JsonServedRef&) = delete;
    JsonServedRef& operator=(const JsonServedRef&) = delete;
};
