#include "tools/devservice/fault_plan.h"

namespace tessary::devservice {
namespace {

// The value of the latest rule that names the request.
template <typename Rules>
auto latestMatch(const Rules& rules, const std::string& method, const std::string& path)
    -> std::optional<decltype(rules.front().value)> {
  for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
    if (routeMatches(rule->route, method, path)) return rule->value;
  }
  return std::nullopt;
}

}  // namespace

bool routeMatches(const Route& route, const std::string& method, const std::string& path) {
  if (!route.method.empty() && route.method != method) return false;
  if (route.path.ends_with('*')) {
    return path.starts_with(std::string_view(route.path).substr(0, route.path.size() - 1));
  }
  return route.path == path;
}

void FaultPlan::answerWith(const Route& route, CannedAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back({route, std::move(answer)});
}

std::shared_ptr<AnswerGate> FaultPlan::hold(const Route& route) {
  auto gate = std::make_shared<AnswerGate>();
  std::lock_guard lock(mutex_);
  gates_.push_back({route, gate});
  return gate;
}

void FaultPlan::trickle(const Route& route, Trickle trickle) {
  std::lock_guard lock(mutex_);
  trickles_.push_back({route, trickle});
}

void FaultPlan::cut(const Route& route, std::size_t afterBytes) {
  std::lock_guard lock(mutex_);
  cuts_.push_back({route, afterBytes});
}

void FaultPlan::drop(const Route& route, std::size_t afterBytes) {
  std::lock_guard lock(mutex_);
  drops_.push_back({route, afterBytes});
}

void FaultPlan::shorten(const Route& route, std::size_t toBytes) {
  std::lock_guard lock(mutex_);
  shortenings_.push_back({route, toBytes});
}

void FaultPlan::garble(const Route& route) {
  std::lock_guard lock(mutex_);
  garbles_.push_back({route, true});
}

void FaultPlan::dropAnswer(const Route& route) {
  std::lock_guard lock(mutex_);
  droppedAnswers_.push_back({route, true});
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  for (const auto& rule : gates_) rule.value->release();
  answers_.clear();
  gates_.clear();
  trickles_.clear();
  cuts_.clear();
  drops_.clear();
  shortenings_.clear();
  garbles_.clear();
  droppedAnswers_.clear();
}

Faults FaultPlan::forRequest(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  Faults faults;
  faults.answer = latestMatch(answers_, method, path);
  faults.gate = latestMatch(gates_, method, path).value_or(nullptr);
  faults.trickle = latestMatch(trickles_, method, path);
  faults.cutAfterBytes = latestMatch(cuts_, method, path);
  faults.dropAfterBytes = latestMatch(drops_, method, path);
  faults.shortenToBytes = latestMatch(shortenings_, method, path);
  faults.garble = latestMatch(garbles_, method, path).value_or(false);
  faults.dropAnswer = latestMatch(droppedAnswers_, method, path).value_or(false);
  return faults;
}

}  // namespace tessary::devservice
