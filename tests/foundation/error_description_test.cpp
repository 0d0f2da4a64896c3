/*
 * Checks the text descriptionForLog gives for a JSON decoding error, for standard exceptions
 * passed directly or inside an exception_ptr, and for a thrown non-exception or an empty pointer.
 */
#include "foundation/error_description.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tessary {
namespace {

TEST(ErrorDescriptionTest, JsonDecodingErrorGivesItsFullText) {
  try {
    (void)nlohmann::json::parse(R"({"id": null})").at("id").get<std::string>();
    FAIL() << "expected a decoding error";
  } catch (const std::exception& error) {
    EXPECT_EQ(descriptionForLog(error), "[json.exception.type_error.302] type must be string, but is null");
  }
}

TEST(ErrorDescriptionTest, OtherErrorsGiveTheirDescriptionAndUnknownThrowsAGenericText) {
  EXPECT_EQ(descriptionForLog(std::runtime_error("The network connection was lost.")),
            "The network connection was lost.");
  EXPECT_EQ(descriptionForLog(std::make_exception_ptr(std::logic_error("bad"))), "bad");
  EXPECT_EQ(descriptionForLog(std::make_exception_ptr(42)), "Unknown error");
  EXPECT_EQ(descriptionForLog(std::exception_ptr()), "Unknown error");
}

}  // namespace
}  // namespace tessary
