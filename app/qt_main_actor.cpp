#include "app/qt_main_actor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <stdexcept>
#include <utility>

namespace tessary::app {

QtMainActor::QtMainActor() {
  if (QCoreApplication::instance() == nullptr) throw std::logic_error("QtMainActor needs the application object");
}

void QtMainActor::post(std::function<void()> work) {
  auto* application = QCoreApplication::instance();
  if (application == nullptr) return;
  QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

bool QtMainActor::isMainThread() const {
  const auto* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace tessary::app
