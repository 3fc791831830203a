#pragma once
// TfSpeachRec: records a voice prompt over the telephone and saves it as a
// WAVE file, or loads a WAVE file to play it to the telephone. Recording,
// stopping and playing are the engine window's actions, shown here as
// buttons; the form hooks itself into the dialogue's recording and playback.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QPushButton;
class QToolButton;
class TfMain;

class TfSpeachRec : public QDialog {
  Q_OBJECT
public:
  // recStart, recStop, recPlay: the engine window's actions (may be null).
  TfSpeachRec(TfMain& engine, QAction* recStart, QAction* recStop, QAction* recPlay, QWidget* parent = nullptr);
  ~TfSpeachRec() override;

  QPushButton* BtSave() const { return btSave_; }
  QPushButton* BtnOpenPlay() const { return btnOpenPlay_; }
  const std::string& SaveFileName() const { return saveFileName_; }
  const std::vector<std::uint8_t>& ALawStream() const { return alaw_; }
  const std::vector<std::int16_t>& LinearStream() const { return linear_; }

  void ProvidePlayback(std::vector<std::uint8_t>& stream);
  void TakeRecording(const std::vector<std::uint8_t>& stream);
  void btSaveClick();
  void btnOpenPlayClick();
  // The work of the two buttons with the file named (cp1252); a failure
  // raises with a message for the user and keeps the streams.
  void SaveTo(const std::string& fileName);
  void LoadFrom(const std::string& fileName);

private:
  TfMain& engine_;
  QPushButton *btSave_, *btnOpenPlay_;
  std::string saveFileName_;
  std::vector<std::uint8_t> alaw_;
  std::vector<std::int16_t> linear_;
};

// The 16-bit samples of A-law bytes in line bit order.
std::vector<std::int16_t> AlawToPcm16(const std::vector<std::uint8_t>& alaw);
