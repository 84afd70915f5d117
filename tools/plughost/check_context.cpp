#include "tools/plughost/check_context.h"

#include <algorithm>
#include <utility>

#include "tools/plughost/handle_key_sweep.h"

namespace plughost {

CheckContext::CheckContext(const CommandLine& commandLine, const std::string& path,
                           std::uint32_t seed)
    : commandLine_(commandLine),
      seed_(seed),
      plugin_(path, commandLine.timeoutMs, hostkit::KeyboardCapture::Delivery::Swallow) {
  // A file that cannot be read leaves its reason in imageError_; nothing is thrown.
  image_ = pe_image::ReadPeImage(plugin_.path(), imageError_);
}

void CheckContext::Begin(const std::string& check) {
  current_ = check;
}

void CheckContext::Report(Verdict verdict, const std::string& evidence) {
  findings_.push_back({verdict, evidence});
}

std::vector<Finding> CheckContext::TakeFindings() {
  return std::exchange(findings_, {});
}

// Kept here for OutOfTime, and passed on so that the session cuts its runs of calls short too.
void CheckContext::SetDeadline(std::optional<ULONGLONG> deadline) {
  deadline_ = deadline;
  plugin_.SetDeadline(deadline);
}

bool CheckContext::OutOfTime() const {
  return deadline_ && GetTickCount64() >= *deadline_;
}

bool CheckContext::TargetPresent() const {
  return FindWindowA(commandLine_.targetClass.c_str(), nullptr) != nullptr;
}

void CheckContext::FreshLoad() {
  plugin_.EndWorker();
  std::string error;
  // A failed load throws PluginLost with the reason.
  if (!plugin_.Load(error)) throw PluginLost(error, {});
}

bool CheckContext::Lost(const HandleKeyCall& call) const {
  const auto same = [&](const HandleKeyCall& lost) {
    // Only the low 16 bits of each are compared: keyCode 0x10041 matches 0x41.
    return ((lost.keyCode ^ call.keyCode) & 0xFFFF) == 0 &&
           ((lost.keyState ^ call.keyState) & 0xFFFF) == 0;
  };
  return std::ranges::any_of(lostIn, same);
}

std::vector<HandleKeyCall> CheckContext::WithoutLost(std::vector<HandleKeyCall> calls) const {
  if (!lostIn.empty()) std::erase_if(calls, [&](const HandleKeyCall& call) { return Lost(call); });
  return calls;
}

const std::vector<HandleKeyCall>& CheckContext::HandledWithTarget() {
  if (!handled_) {
    // Quietly: its findings belong to the check of its own. Those of the check that asked are
    // kept, whatever happens to the sweep.
    struct Keep {
      CheckContext& context;
      std::vector<Finding> kept;
      // The destructor puts back the asking check's findings even when FreshLoad or the sweep
      // throws, and the sweep's own findings are dropped.
      ~Keep() { context.findings_ = std::move(kept); }
    } keep{*this, TakeFindings()};
    FreshLoad();
    const hostkit::StandInWindow target = Target();
    handled_ = SweepHandleKey(*this, WithoutLost(SweepCalls()));
  }
  return *handled_;
}

}  // namespace plughost
