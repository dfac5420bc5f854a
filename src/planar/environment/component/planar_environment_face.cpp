/*
 * Walks the server's environment category one id at a time, checks each object's parent and
 * returns the first match with a counted reference.
 */
#include "planar/environment/component/planar_environment_face.h"

#include "runtime/interfaces/result_codes.h"

SiblingEnvironment FindSiblingEnvironment(IObjectServer* server, uint32_t parentId) {
    IObjectCategoryIndex* index = nullptr;
    if (!server || Failed(server->QueryInterface(kIidObjectCategoryIndex, reinterpret_cast<void**>(&index))) ||
        !index)
        return {kHrInterfaceMissing, nullptr, 0};
    IObjectIdEnumerator* ids = nullptr;
    const HRESULT listed = index->EnumerateCategory(kEnvironmentCategory, &ids);
    index->Release();
    if (Failed(listed)) return {listed, nullptr, 0};
    if (!ids) return {Hr(0x98110700u), nullptr, 0};
    // Stays the answer if the loop ends without a match.
    SiblingEnvironment found{kHrNoParent, nullptr, 0};
    for (;;) {
        uint32_t oid = 0, fetched = 0;
        if (Failed(ids->Next(1, &oid, &fetched)) || fetched == 0) break;
        void* p = nullptr;
        if (Failed(server->GetObjectByOid(oid, kIidComponentObject, &p)) || !p) continue;
        auto* object = static_cast<IComponentObject*>(p);
        uint32_t parent = 0;
        const bool sibling = Succeeded(object->GetParentId(&parent)) && parent == parentId;
        // This reference served only the parent check; the environment face is fetched separately
        // below.
        object->Release();
        if (!sibling) continue;
        void* e = nullptr;
        // A sibling without the environment face does not end the search.
        if (Failed(server->GetObjectByOid(oid, kIidPlanarEnvironment, &e)) || !e) continue;
        found = {0, static_cast<IPlanarEnvironment*>(e), oid};
        // The reference in e is not released here, because it passes to the caller.
        break;
    }
    ids->Release();
    return found;
}
