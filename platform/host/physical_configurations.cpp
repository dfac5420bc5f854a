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
        if (found.target) found.target->Release();
    }
    return members.empty() ? "nothing" : members;
}

}  // namespace

std::vector<std::string> PhysicalConfigurationLines(ObjectServer& server, const std::vector<HostRunObject>& objects) {
    std::vector<std::string> lines;
    for (const HostRunObject& o : objects) {
        IPhysConfigA* config = nullptr;
        if (Failed(o.object->QueryInterface(kIidPhysConfigA, reinterpret_cast<void**>(&config))) || !config) continue;
        lines.push_back(NamedObject(o) + ": physical configuration of " + Members(config, objects));
        config->Release();
    }
    for (const HostRunObject& o : objects)
        if (o.oid == kPrivateConfigurationOid) return lines;
    IPhysConfigA* own = nullptr;
    const HRESULT hr = server.GetObjectByOid(kPrivateConfigurationOid, kIidPhysConfigA, reinterpret_cast<void**>(&own));
    if (Succeeded(hr) && own) {
        lines.push_back("a private physical configuration (" + RunLineHex(kPrivateConfigurationOid) + ") of " +
                        Members(own, objects));
        own->Release();
    }
    return lines;
}
