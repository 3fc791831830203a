#pragma once
// TDBNavigator: the platform's data-set navigator bar. Ten buttons move
// through, insert, delete, edit, post, cancel and refresh the records of the
// data source; they are enabled by the data set's position and state.

#include <QWidget>

#include <array>
#include <memory>

#include "platform/component/component.h"

class QToolButton;
class TDataSource;
class TNavDataLink;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TButtonSet = TEnumSet<TNavigateBtn>;

class TDBNavigator : public QWidget {
public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TButtonSet VisibleButtons() const { return visible_; }
  void SetVisibleButtons(TButtonSet buttons);
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool v) { confirmDelete_ = v; }
  QToolButton* Button(TNavigateBtn b) const { return buttons_[static_cast<std::size_t>(b)]; }
  // Presses a button (as a click on it does).
  void BtnClick(TNavigateBtn b);

  TEvent<void(TDBNavigator* sender, TNavigateBtn button)> BeforeAction;
  TEvent<void(TDBNavigator* sender, TNavigateBtn button)> OnClick;

  // The data link's notifications.
  void DataChanged();
  void EditingChanged();
  void ActiveChanged();

private:
  std::unique_ptr<TNavDataLink> link_;
  std::array<QToolButton*, 10> buttons_{};
  TButtonSet visible_{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh};
  bool confirmDelete_ = true;
};
