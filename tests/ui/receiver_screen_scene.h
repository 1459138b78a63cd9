// A screen's QML shown in its own offscreen window for scene tests:
// items found by object name, their accessible texts read through
// QAccessible, clicks delivered as real mouse events, screenshots saved under
// screenshots/ in the test's working (build) directory.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <string>

#include "Lumetra_Receiver/ui/calibration_marker_board_binding.h"
#include "Lumetra_Receiver/ui/receiver_screen_qml_types.h"
#include "ui/qt_test_support.h"

namespace quorvex::test {

inline void registerScreenTypesOnce() {
  static const bool registered = [] {
    guiApplication();
    registerCalibrationMarkerBoardQmlTypes();
    registerReceiverScreenQmlTypes();
    return true;
  }();
  (void)registered;
}

class ReceiverScreenScene {
 public:
  // `source` is QML text read as if it were a file in the application's QML
  // folder, so it may use any screen there (and record what they emit).
  ReceiverScreenScene(const QByteArray& source, const QVariantMap& properties, QSize size) {
    QQmlComponent component(&engine_);
    component.setData(source, QUrl::fromLocalFile(receiverQmlDirectory() + QStringLiteral("/SceneUnderTest.qml")));
    for (const QQmlError& error : component.errors()) ADD_FAILURE() << error.toString().toStdString();
    root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    if (!root_) {
      ADD_FAILURE() << "the scene did not load";
      return;
    }
    root_->setParentItem(window_.contentItem());
    resize(size);
    window_.show();
    settle();
  }
  ~ReceiverScreenScene() { root_.reset(); }

  void resize(QSize size) {
    window_.resize(size);
    if (root_) root_->setSize(QSizeF(size));
    settle();
  }

  QQuickItem* root() const { return root_.get(); }

  void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }

  // The first visible item with the name, searched depth-first from the
  // root and through popups' own trees; null when none.
  QQuickItem* find(const QString& objectName) const { return findIn(window_.contentItem(), objectName); }
  // How many items carry the name, visible or not.
  int count(const QString& objectName) const { return countIn(window_.contentItem(), objectName); }

  // As UTF-8, so that failures print readable text.
  static std::string accessibleText(QObject* object, QAccessible::Text which) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(which).toStdString() : std::string();
  }

  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, centre, centre, window_.mapToGlobal(centre.toPoint()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, centre, window_.mapToGlobal(centre.toPoint()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &release);
    settle();
  }

  void screenshot(const QString& name) {
    const QImage image = window_.grabWindow();
    EXPECT_EQ(image.size(), window_.size() * window_.devicePixelRatio());
    QDir directory(QDir::current().filePath(QStringLiteral("screenshots")));
    directory.mkpath(QStringLiteral("."));
    EXPECT_TRUE(image.save(directory.filePath(name + QStringLiteral(".png"))));
    image_ = image;
  }
  const QImage& lastScreenshot() const { return image_; }

 private:
  static QQuickItem* findIn(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findIn(child, objectName)) return found;
    }
    return nullptr;
  }
  static int countIn(QQuickItem* item, const QString& objectName) {
    int found = item->objectName() == objectName ? 1 : 0;
    for (QQuickItem* child : item->childItems()) found += countIn(child, objectName);
    return found;
  }

  // Qt and the types must be ready before the engine and window exist.
  bool typesRegistered_ = (registerScreenTypesOnce(), true);
  QQmlEngine engine_;
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> root_;
  QImage image_;
};

}  // namespace quorvex::test
