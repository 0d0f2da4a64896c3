// The identity provider's routes of the devservice over HTTP: browser sign-in with PKCE (S256),
// the token endpoint, and the API accepting the tokens it hands out.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/jwt/jwt_claims.h"
#include "tests/devservice/dev_service_fixture.h"
#include "tests/devservice/raw_http.h"
#include "tools/devservice/access_token_minter.h"
#include "tools/devservice/form_fields.h"

namespace tessary::devservice::test {
namespace {

constexpr const char* kRedirectUri = "com.lumarin.sync://127.0.0.1/macos/com.lumarin.sync/callback";
constexpr const char* kClientId = "TessaryTestClient000000000000001";
constexpr const char* kScope = "manage:assets manage:projects manage:profile offline_access";
// RFC 7636, appendix B.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

std::string formOf(const std::map<std::string, std::string>& fields) {
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += '&';
    form += percentEncodeQueryValue(name) + "=" + percentEncodeQueryValue(value);
  }
  return form;
}

class IdentityProviderTest : public DevServiceTest {
 protected:
  std::map<std::string, std::string> authorizeFields(const std::string& scope = kScope) const {
    return {{"response_type", "code"},   {"client_id", kClientId},          {"redirect_uri", kRedirectUri},
            {"scope", scope},            {"state", "st ate&=/"},            {"code_challenge", kChallenge},
            {"code_challenge_method", "S256"}, {"prompt", "login"}};
  }

  // Read as sent: the test's HTTP client would decode the "Location" header.
  RawAnswer authorize(const std::map<std::string, std::string>& fields) {
    return rawGet(service.port(), "/authorize?" + formOf(fields));
  }

  // The code of a sign-in with the standard fields, read from the redirect.
  std::string signIn(const std::string& scope = kScope) {
    const auto answer = authorize(authorizeFields(scope));
    if (answer.status != 302) {
      ADD_FAILURE() << "no redirect";
      return "";
    }
    const std::string location = answer.headers.at("location");
    return decodeFormFields(location.substr(location.find('?') + 1))["code"];
  }

  httplib::Result token(const std::map<std::string, std::string>& fields) {
    return client->Post("/oauth/token", formOf(fields), "application/x-www-form-urlencoded");
  }

  std::map<std::string, std::string> exchangeFields(const std::string& code) const {
    return {{"grant_type", "authorization_code"}, {"client_id", kClientId}, {"code", code},
            {"code_verifier", kVerifier},         {"redirect_uri", kRedirectUri}};
  }

  // The error of a refused token or authorize request.
  static std::string oauthError(const httplib::Result& result) {
    if (!result) return "<no answer>";
    return oauthError(result->status, result->body);
  }
  static std::string oauthError(const RawAnswer& answer) { return oauthError(answer.status, answer.body); }
  static std::string oauthError(int status, const std::string& body) {
    if (status != 400) return "<status " + std::to_string(status) + ">";
    return nlohmann::json::parse(body).value("error", "");
  }

  int apiStatusWith(const std::string& accessToken) {
    const auto result = client->Get("/v0.1/users/me", bearer(accessToken));
    return result ? result->status : 0;
  }
};

TEST_F(IdentityProviderTest, AuthorizeSignsTheUserInAtOnceAndRedirectsWithCodeAndState) {
  const auto answer = authorize(authorizeFields());
  ASSERT_EQ(answer.status, 302);
  const std::string location = answer.headers.at("location");
  ASSERT_TRUE(location.starts_with(std::string(kRedirectUri) + "?")) << location;
  const auto query = decodeFormFields(location.substr(location.find('?') + 1));
  EXPECT_EQ(query.at("state"), "st ate&=/");
  EXPECT_GE(query.at("code").size(), 32u);
}

TEST_F(IdentityProviderTest, AuthorizeWantsTheCodeFlowWithAnS256Challenge) {
  const struct {
    const char* field;
    const char* value;
    const char* error;
  } cases[] = {
      {"response_type", "token", "unsupported_response_type"},
      {"code_challenge_method", "plain", "invalid_request"},
      {"code_challenge_method", "", "invalid_request"},
      {"code_challenge", "", "invalid_request"},
      {"code_challenge", "short", "invalid_request"},
      {"client_id", "", "invalid_request"},
      {"redirect_uri", "", "invalid_request"},
  };
  for (const auto& c : cases) {
    auto fields = authorizeFields();
    fields[c.field] = c.value;
    EXPECT_EQ(oauthError(authorize(fields)), c.error) << c.field << "=" << c.value;
  }
}

TEST_F(IdentityProviderTest, TheCodeBuysAJwtWithTheUserIdClaimThatTheApiAccepts) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON body" : "form body");
    const auto fields = exchangeFields(signIn());
    const auto result = json ? client->Post("/oauth/token", nlohmann::json(fields).dump(), "application/json")
                             : token(fields);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
    const auto body = nlohmann::json::parse(result->body);
    EXPECT_EQ(body.at("token_type"), "Bearer");
    EXPECT_EQ(body.at("expires_in"), 86400);
    EXPECT_EQ(body.at("scope"), kScope);
    EXPECT_TRUE(body.at("refresh_token").is_string());

    const std::string accessToken = body.at("access_token");
    const auto claims = platform::jwt::decodeClaims(accessToken);
    EXPECT_EQ(claims.at(TESSARY_AUTH0_USER_ID_CLAIM), "u1");
    EXPECT_EQ(claims.at("exp").get<std::int64_t>() - claims.at("iat").get<std::int64_t>(), 86400);
    EXPECT_EQ(apiStatusWith(accessToken), 200);
  }
}

TEST_F(IdentityProviderTest, TheCodeServesOneExchangeWithTheMatchingVerifier) {
  const struct {
    const char* field;
    const char* value;
  } wrong[] = {
      {"code_verifier", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXX"},
      {"code_verifier", ""},
      {"code_verifier", kChallenge},
      {"redirect_uri", "com.lumarin.sync://127.0.0.1/elsewhere"},
      {"client_id", "AnotherClient"},
      {"code", "made-up"},
  };
  for (const auto& c : wrong) {
    const std::string code = signIn();
    auto fields = exchangeFields(code);
    fields[c.field] = c.value;
    EXPECT_EQ(oauthError(token(fields)), "invalid_grant") << c.field << "=" << c.value;
    // A failed exchange of the code used it up too.
    if (fields["code"] == code) {
      EXPECT_EQ(oauthError(token(exchangeFields(code))), "invalid_grant") << c.field;
    }
  }

  const std::string code = signIn();
  ASSERT_TRUE(token(exchangeFields(code)));
  EXPECT_EQ(oauthError(token(exchangeFields(code))), "invalid_grant");
}

TEST_F(IdentityProviderTest, RefreshTokensRenewAccessUntilRevoked) {
  service.setAccessTokenLifetime(std::chrono::seconds(120));
  const auto first = nlohmann::json::parse(token(exchangeFields(signIn()))->body);
  EXPECT_EQ(first.at("expires_in"), 120);
  const std::string refreshToken = first.at("refresh_token");
  const std::map<std::string, std::string> refreshFields = {
      {"grant_type", "refresh_token"}, {"client_id", kClientId}, {"refresh_token", refreshToken}};

  const auto renewed = token(refreshFields);
  ASSERT_TRUE(renewed);
  ASSERT_EQ(renewed->status, 200) << renewed->body;
  const auto body = nlohmann::json::parse(renewed->body);
  EXPECT_NE(body.at("access_token"), first.at("access_token"));
  EXPECT_FALSE(body.contains("refresh_token"));
  EXPECT_EQ(body.at("expires_in"), 120);
  EXPECT_EQ(apiStatusWith(body.at("access_token")), 200);

  auto otherClient = refreshFields;
  otherClient["client_id"] = "AnotherClient";
  EXPECT_EQ(oauthError(token(otherClient)), "invalid_grant");

  EXPECT_TRUE(service.revokeRefreshToken(refreshToken));
  EXPECT_FALSE(service.revokeRefreshToken(refreshToken));
  EXPECT_EQ(oauthError(token(refreshFields)), "invalid_grant");
}

// The control routes a test of the app's renewal uses over HTTP: all of a user's refresh tokens
// revoked at once (the provider forgot the grant), and a refresh that hands out another user's
// access token (a provider that mixed up its grants), which the API then takes as that user's.
TEST_F(IdentityProviderTest, ControlRoutesRevokeAUsersGrantsAndMixThemUp) {
  const auto control = [&](const std::string& method, const std::string& path, const nlohmann::json& json) {
    httplib::Request request;
    request.method = method;
    request.path = "/_control" + path;
    request.body = json.dump();
    request.set_header("Content-Type", "application/json");
    return client->send(request);
  };
  const auto refreshFields = [](const std::string& refreshToken) {
    return std::map<std::string, std::string>{
        {"grant_type", "refresh_token"}, {"client_id", kClientId}, {"refresh_token", refreshToken}};
  };
  const auto userOf = [](const httplib::Result& answer) -> std::string {
    if (!answer || answer->status != 200) return "<no token>";
    const auto token = nlohmann::json::parse(answer->body).at("access_token").get<std::string>();
    return platform::jwt::decodeClaims(token).at(TESSARY_AUTH0_USER_ID_CLAIM);
  };
  const std::string first = nlohmann::json::parse(token(exchangeFields(signIn()))->body).at("refresh_token");
  const std::string second = nlohmann::json::parse(token(exchangeFields(signIn()))->body).at("refresh_token");

  const auto mixed = control("PUT", "/users/u1/refresh-answers-as", {{"userId", "u2"}});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->status, 204);
  const auto foreign = token(refreshFields(first));
  EXPECT_EQ(userOf(foreign), "u2");
  EXPECT_EQ(body(client->Get("/v0.1/users/me",
                             bearer(nlohmann::json::parse(foreign->body).at("access_token").get<std::string>())))
                .at("userId"),
            "u2");
  EXPECT_EQ(control("PUT", "/users/u1/refresh-answers-as", {{"userId", "nobody"}})->status, 400);
  EXPECT_EQ(control("PUT", "/users/u1/refresh-answers-as", {{"userId", nullptr}})->status, 204);
  EXPECT_EQ(userOf(token(refreshFields(first))), "u1");

  const auto revoked = control("POST", "/users/u1/refresh-tokens/revoke", nlohmann::json::object());
  EXPECT_EQ(body(revoked), nlohmann::json({{"revoked", 2}}));
  EXPECT_EQ(oauthError(token(refreshFields(first))), "invalid_grant");
  EXPECT_EQ(oauthError(token(refreshFields(second))), "invalid_grant");
  EXPECT_EQ(body(control("POST", "/users/u1/refresh-tokens/revoke", nlohmann::json::object())),
            nlohmann::json({{"revoked", 0}}));
}

TEST_F(IdentityProviderTest, OnlyOfflineAccessGetsARefreshToken) {
  const auto body = nlohmann::json::parse(token(exchangeFields(signIn("manage:assets")))->body);
  EXPECT_TRUE(body.contains("access_token"));
  EXPECT_FALSE(body.contains("refresh_token"));
}

TEST_F(IdentityProviderTest, SignsInTheChosenUserAndRefusesOtherGrants) {
  service.signInAs("u2");
  const auto body = nlohmann::json::parse(token(exchangeFields(signIn()))->body);
  EXPECT_EQ(platform::jwt::decodeClaims(body.at("access_token").get<std::string>()).at(TESSARY_AUTH0_USER_ID_CLAIM),
            "u2");
  EXPECT_THROW(service.signInAs("nobody"), std::invalid_argument);

  EXPECT_EQ(oauthError(token({{"grant_type", "password"}, {"client_id", kClientId}})), "unsupported_grant_type");
  EXPECT_EQ(oauthError(client->Post("/oauth/token", R"({"grant_type":1})", "application/json")), "invalid_request");
}

}  // namespace
}  // namespace tessary::devservice::test

namespace tessary::devservice::test {
namespace {

// The page a person sees when trying the app by hand: one button, which sends the same request on
// with "confirm=1" and so signs the user in; the user's name is escaped.
TEST_F(IdentityProviderTest, theSignInPageSignsInWithOneButton) {
  service.seedUser({"77", "<b>Ann</b>", std::nullopt, {}, {}});
  service.signInAs("77");
  service.setSignInPage(true);
  const auto page = authorize(authorizeFields());
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Sign in as &lt;b&gt;Ann&lt;/b&gt;</button>"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"confirm\" value=\"1\""), std::string::npos);
  EXPECT_NE(page.body.find("value=\"st ate&amp;=/\""), std::string::npos);

  auto confirmed = authorizeFields();
  confirmed["confirm"] = "1";
  const auto redirect = authorize(confirmed);
  ASSERT_EQ(redirect.status, 302);
  EXPECT_TRUE(redirect.headers.at("location").starts_with(std::string(kRedirectUri) + "?code="));
}

}  // namespace
}  // namespace tessary::devservice::test
