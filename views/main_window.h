// The main window Form1: the parameter panel with its 156 slots on four tabs, the frame log on
// the fifth, the record navigator, the chart frame, the status line and the Open command.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "decode/capture_reader.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "outputs/screenshot.h"
#include "outputs/tlm_report.h"
#include "views/key_state.h"
#include "views/open_command_ui.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QWidget;

namespace tarvik {

class ParameterChart;
struct SlotPlacement;
class PanelTabs;

/// A chart operation as the window asks for it (seen by the chart observer).
struct ChartRequest {
  enum class Kind { Parameter, Triple, BarChart };
  Kind kind = Kind::Parameter;
  std::array<int, 3> indexes{};  ///< Parameter: [0]; Triple: all three
  bool bars = true;              ///< BarChart only
  bool operator==(const ChartRequest&) const = default;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 709;   // 10635 twips
  static constexpr int kClientHeight = 702;  // 10530 twips
  static constexpr int kTabAdcs = 3;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- the parameter panel -------------------------------------------------------------
  /// Captions of the selectors, units of the unit labels, tool tips.
  void ApplyParameterLabels();
  /// Shows record position `p` of all four tables in the value boxes, Label3 and Label7.
  void ShowRecord(int p);
  /// The change handler of the record navigator HScroll1.
  void NavigatorChange();
  /// The click handler of the selectors: selection, highlight, frame caption, chart.
  void SelectParameter(int index);
  int selectedParameter() const { return selectedParameter_; }

  // ---- the Open command ------------------------------------------------------------------
  /// Replaces the file-open dialog and message box (the window owns `ui`).
  void setOpenCommandUi(std::unique_ptr<OpenCommandUi> ui);
  /// Reads `paths` as one Open selection (the captures named on the command line): the tables
  /// are emptied, then the paths are read in the Open command's order.
  void OpenCaptureFiles(const QStringList& paths);
  /// The first steps of an Open: labels re-applied, value boxes and record counts emptied (a
  /// live session starts with them too).
  void StartOpen();
  /// Appends the frame log lines decoded since the last append to the log box.
  void FlushFrameLog();
  /// The capture paths of the last successful choice, sorted.
  const QStringList& selectionList() const { return list3_; }

  // ---- what the commands and the screenshot read ---------------------------------------
  TelemetryStore& store() { return store_; }
  const TelemetryStore& store() const { return store_; }
  CaptureReader& reader() { return reader_; }
  /// CapturePath: the capture file read last (empty before the first).
  QString capturePath() const;

  QString imagePath() const { return imagePath_; }
  void setImagePath(const QString& path) { imagePath_ = path; }
  /// Whether conf.ini lets the screenshot button be shown (Command1's resting visibility).
  bool screenshotButtonEnabled() const { return screenshotButtonEnabled_; }
  void setScreenshotButtonEnabled(bool shown);

  void setStatusText(const QString& text);
  QString statusText() const;

  /// The decimal separator of the user's regional settings, as the panel uses it.
  const std::string& decimalSeparator() const { return decimalSeparator_; }

  /// Texts as the panel shows them now.
  QString optionCaption(int index) const;
  QString valueText(int index) const;
  QString unitText(int index) const;
  QString rxTimeLabel() const;
  QString timeSpanLabel() const;
  QString chartFrameCaption() const;
  QString counterText() const;
  /// All of the above for the TLM report (one byte per character, as read from the capture).
  PanelTexts panelTexts() const;

  // ---- controls ----------------------------------------------------------------------------
  QRadioButton* option1(int index) const { return option1_[static_cast<std::size_t>(index)]; }
  QLineEdit* text1(int index) const { return text1_[static_cast<std::size_t>(index)]; }
  QLabel* label2(int index) const { return label2_[static_cast<std::size_t>(index)]; }
  QTabWidget* ssTab1() const;
  QScrollBar* hScroll1() const { return hScroll1_; }
  QPlainTextEdit* text5() const { return text5_; }
  QCheckBox* check1() const { return check1_; }
  QPushButton* command1() const { return command1_; }
  QGroupBox* frame1() const { return frame1_; }
  ParameterChart* chart() const { return chart_; }
  KeyStateTracker& keyState() { return keys_; }

  /// Sees every chart operation the window asks for, before the chart carries it out.
  void setChartObserver(std::function<void(const ChartRequest&)> observer) { chartObserver_ = std::move(observer); }

  /// Replaces how the screenshot command starts the converter and tells that it is missing
  /// (QProcess and a message box unless replaced).
  void setScreenshotServices(std::unique_ptr<ConverterLauncher> launcher,
                             std::unique_ptr<ConverterMissingNotice> notice);

 public slots:
  /// "Open KISS File": choose capture files and read them.
  void MnuOpenKISSFile();
  /// "Write TLM File".
  void WriteTLMFile();
  /// "Write ADCS CSV File".
  void WriteCSVFile();
  /// The screenshot button "S".
  void TakeScreenshot();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildPanel(QWidget* client);
  void BuildSlot(const SlotPlacement& slot, QWidget* page);
  void ReadSelection();
  void AfterCaptureFile();
  void AppendFrameLog(const std::string& lines);
  void SetBoxBackground(int index, int colour);
  void ChartParameter(int index);
  void ChartTriple(int first, int second, int third);
  void ToggleChartType(bool bars);

  TelemetryStore store_;
  CaptureReader reader_{store_};
  std::string pendingLog_;  // frame log lines of the capture being read
  KeyStateTracker keys_;
  std::unique_ptr<OpenCommandUi> openUi_;
  std::function<void(const ChartRequest&)> chartObserver_;
  std::string decimalSeparator_ = ".";

  std::array<QRadioButton*, kParameterCount> option1_{};
  std::array<QLineEdit*, kParameterCount> text1_{};
  std::array<QLabel*, kParameterCount> label2_{};
  std::array<int, kParameterCount> boxColour_{};
  PanelTabs* ssTab1_ = nullptr;
  QWidget* offTab_ = nullptr;
  QLabel* label7_ = nullptr;
  QLabel* label4_ = nullptr;
  QLabel* label3_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  ParameterChart* chart_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QLineEdit* text4_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QScrollBar* hScroll1_ = nullptr;
  QPlainTextEdit* text5_ = nullptr;

  int selectedParameter_ = 0;
  QStringList list3_;
  QString imagePath_;
  bool screenshotButtonEnabled_ = true;
  bool centred_ = false;
  bool closed_ = false;
  std::unique_ptr<ConverterLauncher> converterLauncher_ = std::make_unique<ProcessConverterLauncher>();
  std::unique_ptr<ConverterMissingNotice> converterMissingNotice_ =
      std::make_unique<MessageBoxConverterMissingNotice>();
};

}  // namespace tarvik
