// The app's tests run with a QApplication on the offscreen platform, made before any test.
#include <gtest/gtest.h>

#include <QApplication>

// Under AddressSanitizer, freed memory is overwritten, so that a use after free inside library code
// that is not instrumented (the standard library's tree walk, Qt) fails instead of reading the
// old values by luck.
extern "C" const char* __asan_default_options() { return "max_free_fill_size=4096:free_fill_byte=255"; }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Q_INIT_RESOURCE(tessary);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
