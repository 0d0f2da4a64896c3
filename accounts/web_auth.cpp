#include "accounts/web_auth.h"

#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "accounts/pkce.h"
#include "accounts/url_query.h"
#include "foundation/log.h"

namespace tessary::identity {

// One sign-in: what it sent, and how it ended.
struct WebAuth::Transaction {
  std::string state;
  Pkce pkce;
  // Held until the sign-in ended; guarded by the client's mutex.
  std::shared_ptr<UserAgent> agent;

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  WebAuthOutcome outcome;
  std::string code;

  // The first outcome counts; a later one (a cancel after the callback) changes nothing.
  void complete(const WebAuthOutcome& result) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      outcome = result;
    }
    ended.notify_all();
  }

  WebAuthOutcome wait() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    return outcome;
  }
};

namespace {

// The query of `url` when the URL is `redirectUri` followed by a query; nothing for any other URL.
std::optional<std::string> callbackQuery(const std::string& url, const std::string& redirectUri) {
  if (!url.starts_with(redirectUri)) return std::nullopt;
  const std::string rest = url.substr(redirectUri.size());
  if (!rest.starts_with('?')) return std::nullopt;
  std::string query = rest.substr(1);
  // A fragment is no part of the query.
  if (const auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
  return query;
}

}  // namespace

WebAuth::WebAuth(const AuthenticationClient& client) : client_(client) {}

std::string WebAuth::authorizeUrl(const std::string& scope,
                                  const std::map<std::string, std::string>& parameters,
                                  const std::string& state, const std::string& codeChallenge) const {
  const auto& tenant = client_.tenant();
  QueryItems items{{"response_type", "code"},
                   {"client_id", tenant.clientId()},
                   {"redirect_uri", tenant.redirectUri()},
                   {"scope", scope},
                   {"state", state},
                   {"code_challenge", codeChallenge},
                   {"code_challenge_method", "S256"}};
  for (const auto& [name, value] : parameters) items.emplace_back(name, value);
  return tenant.authorizeUrl() + "?" + encodeQuery(items);
}

platform::secret_store::Credentials WebAuth::start(const std::string& scope,
                                                   const std::map<std::string, std::string>& parameters,
                                                   const UserAgentProvider& provider) {
  auto transaction = std::make_shared<Transaction>();
  transaction->state = randomUrlSafeText(32);
  transaction->pkce = Pkce::generate();
  const std::string url = authorizeUrl(scope, parameters, transaction->state, transaction->pkce.challenge);

  // The agent holds the completion and the transaction holds the agent: the completion must not
  // hold the transaction in turn.
  std::weak_ptr<Transaction> weak = transaction;
  auto agent = provider(url, [weak](const WebAuthOutcome& outcome) {
    if (auto ending = weak.lock()) ending->complete(outcome);
  });

  std::shared_ptr<Transaction> replaced;
  {
    std::lock_guard lock(mutex_);
    transaction->agent = agent;
    starting_ = transaction;
    startingThread_ = std::this_thread::get_id();
  }
  try {
    agent->start();
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (starting_ == transaction) starting_.reset();
    transaction->agent.reset();
    throw;
  }
  {
    std::lock_guard lock(mutex_);
    // Unless the callback already arrived while the agent started.
    if (starting_ == transaction) {
      starting_.reset();
      replaced = std::exchange(pending_, transaction);
    }
  }
  if (replaced) {
    std::shared_ptr<UserAgent> replacedAgent;
    {
      std::lock_guard lock(mutex_);
      replacedAgent = replaced->agent;
    }
    if (replacedAgent) replacedAgent->finish(WebAuthError::userCancelled());
  }

  const WebAuthOutcome outcome = transaction->wait();
  {
    std::lock_guard lock(mutex_);
    if (pending_ == transaction) pending_.reset();
    transaction->agent.reset();
  }
  if (outcome) throw *outcome;

  std::string code;
  {
    std::lock_guard lock(transaction->mutex);
    code = transaction->code;
  }
  return client_.exchangeCode(code, transaction->pkce.verifier);
}

bool WebAuth::resume(const std::string& callbackUrl) {
  const auto query = callbackQuery(callbackUrl, client_.tenant().redirectUri());
  const auto items = query ? decodeQuery(*query) : std::map<std::string, std::string>();
  const auto stateItem = items.find("state");

  std::shared_ptr<Transaction> transaction;
  std::shared_ptr<UserAgent> agent;
  {
    std::lock_guard lock(mutex_);
    const auto belongsTo = [&](const std::shared_ptr<Transaction>& candidate) {
      return candidate && stateItem != items.end() && stateItem->second == candidate->state;
    };
    if (auto* slot = belongsTo(starting_) ? &starting_ : belongsTo(pending_) ? &pending_ : nullptr) {
      transaction = std::exchange(*slot, nullptr);
      agent = transaction->agent;
    }
  }
  if (!transaction) {
    // The URL itself stays out of the log: it may carry a code.
    Log::authentication().notice("Ignored a sign-in callback that belongs to no pending sign-in");
    return false;
  }

  const auto error = items.find("error");
  const auto code = items.find("code");
  if (error != items.end()) {
    const auto description = items.find("error_description");
    agent->finish(WebAuthError::authorizationFailed(
        error->second, description == items.end() ? "" : description->second));
  } else if (code == items.end() || code->second.empty()) {
    agent->finish(WebAuthError::noAuthorizationCode());
  } else {
    {
      std::lock_guard lock(transaction->mutex);
      transaction->code = code->second;
    }
    agent->finish(std::nullopt);
  }
  return true;
}

void WebAuth::cancel() {
  std::vector<std::shared_ptr<UserAgent>> agents;
  {
    std::lock_guard lock(mutex_);
    if (auto cancelled = std::exchange(pending_, nullptr)) agents.push_back(cancelled->agent);
    // A sign-in whose agent is still opening the browser is the user's to cancel too; only a cancel
    // from that very start (which ends the sign-in before it) leaves it alone.
    if (starting_ && startingThread_ != std::this_thread::get_id()) {
      agents.push_back(std::exchange(starting_, nullptr)->agent);
    }
  }
  for (const auto& agent : agents) {
    if (agent) agent->finish(WebAuthError::userCancelled());
  }
}

}  // namespace tessary::identity
