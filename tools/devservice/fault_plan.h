#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/devservice/answer_gate.h"
#include "tools/devservice/dev_service.h"

namespace tessary::devservice {

// True when a request with `method` and the raw `path` is one that `route` names.
bool routeMatches(const Route& route, const std::string& method, const std::string& path);

struct Trickle {
  std::size_t chunkBytes = 1;
  std::chrono::milliseconds pause{0};
};

// The faults that apply to one request; each is absent when no rule matched.
struct Faults {
  std::optional<CannedAnswer> answer;
  std::shared_ptr<AnswerGate> gate;
  std::optional<Trickle> trickle;
  std::optional<std::size_t> cutAfterBytes;
  std::optional<std::size_t> dropAfterBytes;
  std::optional<std::size_t> shortenToBytes;
  bool garble = false;
  // Carried out, then the connection is closed before any byte of the answer.
  bool dropAnswer = false;
};

// The faults tests have set, by route. For each kind the latest matching rule wins.
class FaultPlan {
 public:
  void answerWith(const Route& route, CannedAnswer answer);
  std::shared_ptr<AnswerGate> hold(const Route& route);
  void trickle(const Route& route, Trickle trickle);
  void cut(const Route& route, std::size_t afterBytes);
  void drop(const Route& route, std::size_t afterBytes);
  void shorten(const Route& route, std::size_t toBytes);
  void garble(const Route& route);
  void dropAnswer(const Route& route);
  // Forgets every rule and releases every gate.
  void clear();

  Faults forRequest(const std::string& method, const std::string& path) const;

 private:
  template <typename Value>
  struct Rule {
    Route route;
    Value value;
  };

  mutable std::mutex mutex_;
  std::vector<Rule<CannedAnswer>> answers_;
  std::vector<Rule<std::shared_ptr<AnswerGate>>> gates_;
  std::vector<Rule<Trickle>> trickles_;
  std::vector<Rule<std::size_t>> cuts_;
  std::vector<Rule<std::size_t>> drops_;
  std::vector<Rule<std::size_t>> shortenings_;
  std::vector<Rule<bool>> garbles_;
  std::vector<Rule<bool>> droppedAnswers_;
};

}  // namespace tessary::devservice
