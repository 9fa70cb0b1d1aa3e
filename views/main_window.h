// The main window: the parameter panel with its 156 slots on four tabs, the frame log on
// the fifth, the record navigator, the chart frame, the status line and the Open command.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "decode/capture_reader.h"
#include "decode/limits.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "outputs/read_files.h"
#include "outputs/tlm_report.h"
#include "views/capture_report.h"
#include "views/file_choice_ui.h"
#include "views/key_state.h"
#include "views/open_command_ui.h"
#include "views/screenshot.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QUrl;
class QDragEnterEvent;
class QDropEvent;
class QWidget;

namespace tarvik {

class ParameterChart;
struct SlotPlacement;
class PanelTabs;

/// A chart operation as the window asks for it (MainWindow::chartRequested).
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
  static constexpr int kTabDebug = 4;
  /// How many Open selections File > "Recent" keeps.
  static constexpr int kRecentSelections = 8;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- the parameter panel -------------------------------------------------------------
  /// Captions of the selectors, units of the unit labels, tool tips.
  void ApplyParameterLabels();
  /// Shows record position `p` of all four tables in the value boxes and the two time labels.
  void ShowRecord(int p);
  /// The change handler of the record navigator.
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
  /// The first steps of an Open: labels re-applied, value boxes and record counts emptied.
  void StartOpen();
  /// Keeps only the last `lines` lines of the frame log (0: all of them), in the box and among
  /// the lines waiting to go into it, so that a live session of any length takes bounded
  /// memory; the lines beyond are dropped from the start. Lines already in the box are cut too.
  void setFrameLogLineLimit(int lines);
  int frameLogLineLimit() const { return frameLogLineLimit_; }
  // ---- a live session ----------------------------------------------------------------------
  /// Starts showing a live session: the tables are emptied as for an Open, the frame log keeps
  /// only its last `frameLogLines` lines, and the panel and chart show the first records as
  /// after an Open.
  void StartLiveCapture(int frameLogLines);
  /// New records have arrived in the tables: the frame log takes their lines, the navigator's
  /// range grows (and it follows the newest record while it stands on the last one), and the
  /// counter, the panel with its limit marks and the chart of the selected parameter (or X/Y/Z
  /// triple) with its bounds are brought up to date.
  void RecordsArrived();
  /// Ends showing a live session: RecordsArrived, and the frame log keeps every line again.
  void EndLiveCapture();

  /// The capture paths of the last successful choice, sorted.
  const QStringList& selectionList() const { return selection_; }
  /// What each capture of the last Open gave, in reading order (empty before the first Open).
  const std::vector<CaptureIntegrity>& lastOpenIntegrity() const { return lastOpenIntegrity_; }

  /// Paths that dropped URLs name, as one Open selection: local files as they are, a folder
  /// by its *.kss files (not its subfolders).
  static QStringList DroppedCapturePaths(const QList<QUrl>& urls);

  // ---- frames from elsewhere (a pass of the mission archive) ---------------------------------
  /// Reads frames that come from no capture file as one Open: the tables are emptied, `read`
  /// hands the reader one capture named `name` (the outputs are named after it) and returns what
  /// it held; the panel, log, chart and report follow as after an Open of such a capture.
  void OpenFrames(const QString& name, const std::function<CaptureIntegrity(CaptureReader&)>& read);
  /// Dropped captures go to `handler` first: when it returns true it took them, and they are
  /// not read as an Open.
  void setDropHandler(std::function<bool(const QStringList& paths)> handler) { dropHandler_ = std::move(handler); }
  /// No output of the window (table files, report, CSV file) goes over the file `path` names
  /// when it is asked (a full path; empty: none now): "<path> <reason>" in the status line.
  void guardFile(std::function<std::string()> path, std::string reason) {
    guardedFile_ = std::move(path);
    guardReason_ = std::move(reason);
  }

  // ---- settings kept between runs (recent selections, the limits file) ---------------------
  /// Takes the settings store, reads the recent selections and loads the remembered limits
  /// file. Without it nothing is remembered between runs.
  void UseSettings(std::unique_ptr<QSettings> settings);
  QSettings* settings() const { return settings_.get(); }
  /// The last Open selections, newest first.
  const QList<QStringList>& recentSelections() const { return recent_; }
  /// Reads recent selection `i` again as an Open; a selection with files gone says which.
  void OpenRecent(int i);

  // ---- capture report, export ------------------------------------------------------------
  /// File > "Capture Report": shows what each capture of the last Open held.
  CaptureReport* ShowCaptureReport();
  CaptureReport* captureReport() const { return captureReport_; }
  /// Replaces the folder and limits-file dialogs (the window owns `ui`).
  void setFileChoiceUi(std::unique_ptr<FileChoiceUi> ui);
  /// File > "Export Tables…": the four table CSV files of tarvik-decode --export.
  void ExportTables();

  // ---- limits --------------------------------------------------------------------------
  /// File > "Load Limits…".
  void LoadLimits();
  /// Loads a limits file; false (and the status line says why) when it does not load.
  bool LoadLimitsFile(const QString& path);
  /// File > "Clear Limits".
  void ClearLimits();
  /// "Next Violation" (F3) and "Previous Violation" (Shift+F3).
  void GoToNextViolation();
  void GoToPreviousViolation();
  const std::optional<Limits>& limits() const { return limits_; }
  QString limitsPath() const { return limitsPath_; }
  /// The verdict shown on value box `index` (None without limits).
  LimitResult limitMark(int index) const { return limitMarks_[static_cast<std::size_t>(index)]; }
  /// The marker level beside tab `tab` (0..3).
  LimitLevel tabMark(int tab) const { return tabMarks_[static_cast<std::size_t>(tab)]; }

  // ---- what the commands and the screenshot read ---------------------------------------
  TelemetryStore& store() { return store_; }
  const TelemetryStore& store() const { return store_; }
  CaptureReader& reader() { return reader_; }
  /// CapturePath: the capture file read last (empty before the first).
  QString capturePath() const;

  QString imagePath() const { return imagePath_; }
  void setImagePath(const QString& path) { imagePath_ = path; }
  /// Whether a screenshot makes the image path's folder when it is missing (the user's
  /// pictures folder, the default of an installed program).
  bool imageFolderMadeWhenMissing() const { return makeImageFolder_; }
  void setImageFolderMadeWhenMissing(bool make) { makeImageFolder_ = make; }
  /// Whether conf.ini lets the screenshot button be shown (its resting visibility).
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
  QRadioButton* selector(int index) const { return selectors_[static_cast<std::size_t>(index)]; }
  QLineEdit* valueBox(int index) const { return valueBoxes_[static_cast<std::size_t>(index)]; }
  QLabel* unitLabel(int index) const { return unitLabels_[static_cast<std::size_t>(index)]; }
  QTabWidget* panel() const;
  QScrollBar* navigator() const { return navigator_; }
  QLineEdit* recordCounter() const { return recordCounter_; }
  /// The log box, holding the lines of every Open so far (lines not yet shown are put in first).
  QPlainTextEdit* frameLog();
  /// Whether lines of an Open still wait to be put into the log box.
  bool frameLogPending() const { return pendingLogStart_ < pendingLog_.size(); }
  QCheckBox* barSwitch() const { return barSwitch_; }
  QPushButton* screenshotButton() const { return screenshotButton_; }
  QGroupBox* chartFrame() const { return chartFrame_; }
  ParameterChart* chart() const { return chart_; }
  KeyStateTracker& keyState() { return keys_; }

  /// Replaces how the screenshot command starts the converter and tells that it is missing
  /// (QProcess and a message box unless replaced).
  void setScreenshotServices(std::unique_ptr<ConverterLauncher> launcher,
                             std::unique_ptr<ConverterMissingNotice> notice);

 signals:
  /// The list of recent selections changed.
  void recentSelectionsChanged();
  /// Every chart operation the window asks for, before the chart carries it out.
  void chartRequested(const tarvik::ChartRequest& request);
  /// A limits file was loaded, or the limits cleared.
  void limitsChanged();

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
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildPanel(QWidget* client);
  void BuildSlot(const SlotPlacement& slot, QWidget* page);
  void ReadSelection();
  /// The panel and chart after a capture was read: parameter 5 selected and charted, the
  /// record at the navigator shown.
  void AfterCaptureFile();
  /// The chart of the selected parameter (or triple) drawn anew from the tables, with its bounds.
  void Rechart();
  void ReportOddities();
  void RememberSelection();
  void SaveRecent();
  /// The captures of the last Open and the recording of a live session: no output goes over them.
  ReadFiles FilesBeingRead() const;
  /// Refuses (with the status line) an output whose target is a file being read.
  bool RefusesCaptureTarget(const std::string& path);
  /// Writes `bytes` to `path` whole and says so in the status line, or why not. When the
  /// folder refuses the file for its permissions, a save dialog titled `command` offers
  /// another place, starting in the documents folder.
  void WriteOutputFile(const QString& command, const std::string& path, const std::string& bytes);
  void ApplyLimitMarks(int position);
  void ApplyChartBounds();
  void GoToViolation(bool forward);
  void OfferFrameLogLines();
  void TakeFrameLogLines(std::string_view lines);
  void DropOldPendingLines(std::size_t keep);
  void FillFrameLog();
  void FillFrameLogSlice();
  void SetCounterText(const QString& text);
  void SetBoxBackground(int index, int colour);
  void ChartParameter(int index);
  void ChartTriple(int first, int second, int third);
  void ToggleChartType(bool bars);

  TelemetryStore store_;
  CaptureReader reader_{store_};
  KeyStateTracker keys_;
  std::unique_ptr<OpenCommandUi> openUi_;
  std::unique_ptr<FileChoiceUi> fileChoiceUi_;
  std::unique_ptr<QSettings> settings_;
  std::function<bool(const QStringList&)> dropHandler_;
  std::function<std::string()> guardedFile_;
  std::string guardReason_;
  QList<QStringList> recent_;
  QPointer<CaptureReport> captureReport_;
  std::optional<Limits> limits_;
  QString limitsPath_;
  std::array<LimitResult, kParameterCount> limitMarks_{};
  std::array<LimitLevel, 4> tabMarks_{};
  std::array<QWidget*, 4> tabMarkers_{};
  bool chartIsTriple_ = false;
  std::string decimalSeparator_ = ".";

  // The controls belong to the window's widget tree; these are views of them.
  std::array<QRadioButton*, kParameterCount> selectors_{};
  std::array<QLineEdit*, kParameterCount> valueBoxes_{};
  std::array<QLabel*, kParameterCount> unitLabels_{};
  std::array<int, kParameterCount> boxColour_{};
  PanelTabs* panel_ = nullptr;
  QWidget* hiddenSlots_ = nullptr;
  QLabel* timeSpanLabel_ = nullptr;
  QLabel* rxTimeCaption_ = nullptr;
  QLabel* rxTimeLabel_ = nullptr;
  QGroupBox* chartFrame_ = nullptr;
  ParameterChart* chart_ = nullptr;
  QCheckBox* barSwitch_ = nullptr;
  QPushButton* screenshotButton_ = nullptr;
  QLineEdit* statusLine_ = nullptr;
  QLineEdit* recordCounter_ = nullptr;
  QScrollBar* navigator_ = nullptr;
  QPlainTextEdit* frameLog_ = nullptr;

  // Frame log lines of the Opens that the log box does not hold yet, from pendingLogStart_ on.
  std::string pendingLog_;
  std::size_t pendingLogStart_ = 0;
  std::size_t pendingLines_ = 0;  // lines from pendingLogStart_ on
  int frameLogLineLimit_ = 0;
  bool fillScheduled_ = false;

  int selectedParameter_ = 0;
  QStringList selection_;
  std::vector<CaptureIntegrity> lastOpenIntegrity_;
  QString imagePath_;
  bool makeImageFolder_ = false;
  bool screenshotButtonEnabled_ = true;
  bool centred_ = false;
  bool closed_ = false;
  std::unique_ptr<ConverterLauncher> converterLauncher_ = std::make_unique<ProcessConverterLauncher>();
  std::unique_ptr<ConverterMissingNotice> converterMissingNotice_ =
      std::make_unique<MessageBoxConverterMissingNotice>();
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::ChartRequest)
