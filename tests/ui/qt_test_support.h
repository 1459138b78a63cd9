// One Qt GUI application for the whole test process, on the offscreen
// platform with the software scene graph, so that scene tests never depend on
// a display or a GPU.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>

namespace quorvex::test {

inline QGuiApplication& guiApplication() {
  // A test that needs a real display may have started Qt on it already.
  if (auto* running = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *running;
  // Never destroyed: Qt objects other tests leave behind may outlive any
  // point at which it could be.
  static QGuiApplication* application = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    auto* created = new QGuiApplication(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("NanumGothic")));
    return created;
  }();
  return *application;
}

// The folder of the application's QML files in the source tree.
inline QString receiverQmlDirectory() { return QStringLiteral(LUMETRA_TEST_DATA_DIR "/../../Lumetra_Receiver/qml"); }

}  // namespace quorvex::test
