// The connection-policy card and the input-capture switch as QML sees them:
// the model's choice in (the policy as its case name) and the grid's width;
// the badge, tiles, footnote, grid columns and fixed texts out.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

class ConnectionPolicyCardBinding : public RecomputedScreenBinding {
  Q_OBJECT
  Q_PROPERTY(bool hasSelectedConnectionPolicy MEMBER hasSelectedConnectionPolicy_ NOTIFY inputChanged)
  Q_PROPERTY(QString connectionPolicy MEMBER connectionPolicy_ NOTIFY inputChanged)
  Q_PROPERTY(double gridWidth MEMBER gridWidth_ NOTIFY inputChanged)
  Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
  Q_PROPERTY(QString badgeColor READ badgeColor NOTIFY changed)
  // One map per tile, in order: policy, symbol, shortTitle,
  // accessibilityTitle, accessibilityValue, isSelected.
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  Q_PROPERTY(QString footnote READ footnote NOTIFY changed)
  Q_PROPERTY(QString footnoteSymbol READ footnoteSymbol NOTIFY changed)
  Q_PROPERTY(int gridColumns READ gridColumns NOTIFY changed)
  Q_PROPERTY(double gridColumnWidth READ gridColumnWidth NOTIFY changed)
  // headerTitle, headerSymbol, headerIdentifier, selectedSymbol,
  // switchSymbol, switchTitle, switchSubtitle, switchAccessibilityLabel.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  explicit ConnectionPolicyCardBinding(QObject* parent = nullptr);

  QString badgeText() const { return badgeText_; }
  QString badgeColor() const { return badgeColor_; }
  QVariantList tiles() const { return tiles_; }
  QString footnote() const { return footnote_; }
  QString footnoteSymbol() const { return footnoteSymbol_; }
  int gridColumns() const { return gridColumns_; }
  double gridColumnWidth() const { return gridColumnWidth_; }
  QVariantMap texts() const;

 private:
  void recompute() override;

  bool hasSelectedConnectionPolicy_ = false;
  QString connectionPolicy_;
  double gridWidth_ = 0;
  QString badgeText_;
  QString badgeColor_;
  QVariantList tiles_;
  QString footnote_;
  QString footnoteSymbol_;
  int gridColumns_ = 1;
  double gridColumnWidth_ = 0;
};

}  // namespace quorvex
