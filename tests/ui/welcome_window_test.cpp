#include "app/welcome_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace tessary::test {
namespace {

// One run of a line as it renders: its text and, for a link, its target.
struct TextRun {
  std::string text;
  std::string link;
  friend bool operator==(const TextRun&, const TextRun&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TextRun& run) {
    return out << "{\"" << run.text << "\", " << run.link << "}";
  }
};

// The runs of a label's rich text, as Qt lays them out.
std::vector<TextRun> runsOf(const QLabel& label) {
  QTextDocument document;
  document.setHtml(label.text());
  std::vector<TextRun> runs;
  for (auto block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const auto fragment = it.fragment();
      const auto format = fragment.charFormat();
      runs.push_back({fragment.text().toStdString(), format.isAnchor() ? format.anchorHref().toStdString() : ""});
    }
  }
  return runs;
}

// The two lines with links render each label as a link to its target and the words around it as
// plain text; a target is never taken as markup.
TEST(WelcomeWindowTest, linkLinesRenderTheirLabelsAsLinks) {
  const app::WelcomeWindow window({"https://app.example.com/?a=1&b=\"2\"", "https://help.example.com/getting-started",
                                   "https://help.example.com/tessary-sync"});
  const struct {
    const char* name;
    std::vector<TextRun> runs;
  } lines[] = {
      {"webAppLine",
       {{"You can ", ""},
        {"log into the web app", "https://app.example.com/?a=1&b=\"2\""},
        {" to invite artists to work with you on your projects.", ""}}},
      {"helpLine",
       {{"For more, checkout ", ""},
        {"Getting started", "https://help.example.com/getting-started"},
        {" or ", ""},
        {"Tessary Sync for macOS", "https://help.example.com/tessary-sync"},
        {" in the Tessary help center", ""}}},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    const auto* label = window.findChild<QLabel*>(line.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->openExternalLinks());
    EXPECT_EQ(runsOf(*label), line.runs);
  }
  // Every other text is plain.
  for (const auto* label : window.findChildren<QLabel*>()) {
    if (label->objectName() == "webAppLine" || label->objectName() == "helpLine") continue;
    EXPECT_NE(label->textFormat(), Qt::RichText) << label->text().toStdString();
  }
}

}  // namespace
}  // namespace tessary::test
