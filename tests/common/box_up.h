// Waiting for a real message box from inside the event loop that shows it.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quorel {

// Once a message box is up, hands it to `act`; fails the test if none comes within 5 s.
inline void WhenABoxIsUp(std::function<void(QMessageBox&)> act) {
  auto* poll = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, waited, act] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(*box);
    } else if (++*waited > 500) {
      poll->stop();
      poll->deleteLater();
      ADD_FAILURE() << "no message box came up";
    }
  });
  poll->start(10);
}

}  // namespace quorel
