#include "planar/environment/component/environment_command_handler.h"

#include <cstring>

#include "planar/common/command_views.h"
#include "planar/group/group_core.h"

namespace {

template <class T>
T At(const uint8_t* payload, uint32_t offset) {
    T v{};
    std::memcpy(&v, payload + offset, sizeof v);
    return v;
}

void Done(const CommandRef& c) { c.SetState(kCommandDone, 0); }
void Fail(const CommandRef& c, int32_t code) { ReportCommandSlotState(c, code, FailedDetail()); }

uint32_t MulticomputingKey(uint32_t moverId) { return moverId == 0 ? 0xFFFFFFFFu : moverId; }

CommandView ViewOf(uint32_t type, const McCommandRequest& e) {
    switch (type) {
        case 4107: return MakeAddToGroupView(e);
        case 4108: return MakeRemoveFromGroupView(e);
        case 4150: return MakeAddStatorView(e);
        case 4151: return MakeClearView(e);
        case 4155: return MakeCreateBoundaryView(e);
        case 4156: return MakeActivatePositionView(e);
        case 4161: return MakeAllowEnableView(e);
        case 4164: return MakeForceEnableView(e);
        case 4186: return MakeForceDisableView(e);
        case 4187: return MakePartResetView(e);
        case 4191: return MakeEnableNeighborSystemView(e);
        case 4197: return MakeResetNeighborSystemView(e);
        case 4210: return MakeInitializeNeighborSystemView(e);
        case 4211: return MakeDetectMoversNeighborSystemView(e);
        case 4222: return MakeDisableNeighborSystemView(e);
        case 4223: return MakeExcludeFromMulticomputingView(e);
        case 4224: return MakeIncludeInMulticomputingView(e);
        default: {
            CommandView refused;
            refused.code = int32_t(kHrCommandNotSupported);
            return refused;
        }
    }
}

}  // namespace

EnvironmentCommandHandler::EnvironmentCommandHandler(RtSharedPtr<PlanarEnvironmentModel> model,
                                                     RtSharedPtr<PlanarEnvironmentData> data,
                                                     EnvironmentGroupLookup groupLookup, EnvironmentRefresh refresh,
                                                     LogPrefixAdapter& logger)
    : model_(static_cast<RtSharedPtr<PlanarEnvironmentModel>&&>(model)),
      data_(static_cast<RtSharedPtr<PlanarEnvironmentData>&&>(data)),
      groupLookup_(static_cast<EnvironmentGroupLookup&&>(groupLookup)),
      refresh_(static_cast<EnvironmentRefresh&&>(refresh)),
      logger_(logger) {}

int32_t EnvironmentCommandHandler::CreateBoundary(const CommandRef& command) {
    if (!model_->Group() && (movableParts == 0 || cleared == 1)) {
        const int32_t r = refresh_ ? refresh_() : 0;
        if (r < 0) {
            model_->Clear(CommandRef());
            Fail(command, r);
            return r;
        }
        cleared = 0;
    }
    model_->CreateBoundary(command);
    return 0;
}

void EnvironmentCommandHandler::Execute(int32_t* result, const McCommandRequest& envelope) {
    const McCommandHeader* data = envelope.command ? envelope.command->GetCommandData() : nullptr;
    const uint32_t type = data ? data->type : 0;
    const CommandView view = ViewOf(type, envelope);
    if (!view.Ok()) {
        *result = view.code;
        return;
    }
    const uint8_t* p = view.payload;
    const uint32_t u8 = type == 4150 ? 0 : At<uint32_t>(p, 0);
    switch (type) {
        case 4107: logger_.Log(1, "AddToGroup: group (0x%08x).", u8); break;
        case 4108: logger_.Log(1, "RemoveFromGroup."); break;
        case 4150: logger_.Log(1, "AddStator: lowerX %.1f, lowerY %.1f.", At<double>(p, 0), At<double>(p, 8)); break;
        case 4151: logger_.Log(1, "Clear."); break;
        case 4155: logger_.Log(1, "CreateBoundary."); break;
        case 4156: logger_.Log(1, "Part (0x%08x): ActivatePosition: positionIndex %u.", At<uint32_t>(p, 4), u8); break;
        case 4161: logger_.Log(1, "Part (0x%08x): AllowEnable.", u8); break;
        case 4164: logger_.Log(1, "Part (0x%08x): ForceEnable.", u8); break;
        case 4186: logger_.Log(1, "Part (0x%08x): ForceDisable.", u8); break;
        case 4187: logger_.Log(1, "Part (0x%08x): Reset.", u8); break;
        case 4191: logger_.Log(1, "EnableNeighborSystem."); break;
        case 4197: logger_.Log(1, "ResetNeighborSystem."); break;
        case 4210: logger_.Log(1, "InitializeNeighborSystem."); break;
        case 4211: logger_.Log(1, "DetectMoversNeighborSystem."); break;
        case 4222: logger_.Log(1, "DisableNeighborSystem."); break;
        case 4223: logger_.Log(1, "ExcludeFromMulticomputing: mover (0x%08x).", u8); break;
        default: logger_.Log(1, "IncludeInMulticomputing: mover (0x%08x).", u8); break;
    }
    const CommandRef ref(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
    const NuxAddress address = At<NuxAddress>(p, 0);
    NeighborSystemManager& manager = data_->Manager();
    *result = 0;
    switch (type) {
        case 4107: {
            RtSharedPtr<PlanarGroupCore> group;
            const int32_t r = groupLookup_ ? groupLookup_(u8, group) : kHrGroupNotFound;
            if (r != 0 || !group) return Fail(ref, kHrGroupNotFound);
            return model_->AddToGroup(ref, group);
        }
        case 4108: return model_->RemoveFromGroup(ref);
        case 4150: {
            uint32_t partId = 0;
            if (model_->PartCount() == 1) partId = model_->FirstPart()->ObjectId();
            return model_->AddTile(At<double>(p, 0), At<double>(p, 8), partId, 240.0, 240.0, ref);
        }
        case 4151:
            model_->Clear(ref);
            cleared = 1;
            return;
        case 4155: *result = CreateBoundary(ref); return;
        case 4156: {
            const ActivationResult r = model_->ActivatePartPosition(u8, At<uint32_t>(p, 4));
            if (r.ok) return Done(ref);
            ReportCommandSlotState(ref, r.error, StatusDetail{r.detailWord, r.detailValue});
            return;
        }
        case 4161:
        case 4186: {
            ModelPartLookup found = model_->FindPart(u8);
            if (!found.part) return Fail(ref, found.code);
            if (type == 4186) found.part->ForceDisable();
            else found.part->AllowEnable();
            return Done(ref);
        }
        case 4164: return model_->ForceEnablePart(u8, ref);
        case 4187: return model_->ResetPart(u8, ref);
        case 4191: return manager.Enable(address, ref);
        case 4197: return manager.Reset(address, ref);
        case 4210: return manager.Initialize(address, ref);
        case 4211: return manager.DetectMovers(address, ref);
        case 4222: return manager.Disable(address, ref);
        case 4223:
            AppendUniqueId(manager.ExclusionList(), MulticomputingKey(u8));
            return Done(ref);
        default: {
            RtVector<uint32_t>& list = manager.ExclusionList();
            const uint32_t key = MulticomputingKey(u8);
            for (uint64_t i = 0; i < list.Count();) {
                if (list[i] == key) list.Erase(list.begin() + i);
                else ++i;
            }
            return Done(ref);
        }
    }
}
