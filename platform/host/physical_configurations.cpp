/*
 * Asks each listed object for the physical configuration interface, asks each configuration found
 * which of the listed objects it knows, and words the answers as text. Members does that lookup
 * for configured and private configurations alike, and PrivateConfiguration fetches the private
 * one from the server by its fixed id. Both public functions release each configuration they
 * obtained before they return.
 */
#include "host/physical_configurations.h"

#include "host/config_steps.h"
#include "host/object_server.h"
#include "kinematics/graph/physical_configuration.h"

namespace {

std::string NamedObject(const HostRunObject& o) { return "\"" + o.name + "\" (" + RunLineHex(o.oid) + ")"; }

// The configured objects registered with `config`, or "nothing".
std::string Members(IPhysConfigA* config, const std::vector<HostRunObject>& objects) {
    std::string members;
    for (const HostRunObject& o : objects) {
        KinComponentRef found{nullptr, 0};
        if (Succeeded(config->FindComponent(o.oid, &found)))
            members += (members.empty() ? "" : ", ") + NamedObject(o);
        // Outside the success test, so that a target handed back with a failing result is released
        // too; the null set above covers a lookup that leaves found untouched.
        if (found.target) found.target->Release();
    }
    return members.empty() ? "nothing" : members;
}

// The private configuration a transformation makes where it finds none, or null.
IPhysConfigA* PrivateConfiguration(ObjectServer& server) {
    // The caller owns the reference returned and must release it.
    IPhysConfigA* own = nullptr;
    const HRESULT hr = server.GetObjectByOid(kPrivateConfigurationOid, kIidPhysConfigA, reinterpret_cast<void**>(&own));
    return Succeeded(hr) ? own : nullptr;
}

const char* kServesAfterIt = "a physical configuration serves the transformations listed after it";

}  // namespace

std::vector<std::string> PhysicalConfigurationLines(ObjectServer& server, const std::vector<HostRunObject>& objects) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < objects.size(); ++i) {
        const HostRunObject& o = objects[i];
        IPhysConfigA* config = nullptr;
        if (Failed(o.object->QueryInterface(kIidPhysConfigA, reinterpret_cast<void**>(&config))) || !config) continue;
        // The ending of this text is tested below, so the word Members gives for an empty result
        // must stay in step with that test.
        std::string line = NamedObject(o) + ": physical configuration of " + Members(config, objects);
        config->Release();
        // Listed after the transformations it was meant for: they made and
        // hold the private one.
        IPhysConfigA* own = line.ends_with(" of nothing") ? PrivateConfiguration(server) : nullptr;
        if (own) {
            // Only the objects in front of index i: for i = 0 the list is empty, Members returns
            // "nothing" and no reason is added.
            const std::vector<HostRunObject> before(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(i));
            const std::string taken = Members(own, before);
            if (taken != "nothing")
                line += ": listed after " + taken + ", which hold the private one (" +
                        RunLineHex(kPrivateConfigurationOid) + "); " + kServesAfterIt;
            own->Release();
        }
        lines.push_back(line);
    }
    // With the private id among the listed objects, no separate closing line is added for it.
    for (const HostRunObject& o : objects)
        if (o.oid == kPrivateConfigurationOid) return lines;
    if (IPhysConfigA* own = PrivateConfiguration(server)) {
        lines.push_back("a private physical configuration (" + RunLineHex(kPrivateConfigurationOid) + ") of " +
                        Members(own, objects));
        own->Release();
    }
    return lines;
}

std::string MoreThanOneConfigurationText(ObjectServer& server, const std::vector<HostRunObject>& before) {
    std::string text;
    size_t found = 0;
    for (const HostRunObject& o : before) {
        IPhysConfigA* config = nullptr;
        if (Failed(o.object->QueryInterface(kIidPhysConfigA, reinterpret_cast<void**>(&config))) || !config) continue;
        text += (found++ ? ", " : "") + NamedObject(o);
        config->Release();
    }
    if (IPhysConfigA* own = PrivateConfiguration(server)) {
        text += std::string(found++ ? " and " : "") + "the private one (" + RunLineHex(kPrivateConfigurationOid) +
                ") of " + Members(own, before) + ", made while no configured one was there";
        own->Release();
    }
    // One configured object and a private one take found from 0 to 2; a single one leaves it at 1
    // and the text is dropped.
    if (found < 2) return {};
    return "it finds more than one physical configuration: " + text + "; " + kServesAfterIt;
}
