#pragma once
// The lucky-draw page: winners drawn from an imported list of numbers, with a
// rolling display while the draw runs, saved to a text file.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <random>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TMessageBoxes;
class TNumberListView;

class TFrmLuckDraw : public QWidget {
    Q_OBJECT
public:
    explicit TFrmLuckDraw(TMessageBoxes& boxes, QWidget* parent = nullptr);

    QWidget* pnlTop;
    QPushButton* btnImportNumbers;
    QPushButton* btnDo;
    QPushButton* btnStop;
    QLineEdit* edtCount;
    QWidget* pnlDone;
    QLabel* lblStatus;
    QLabel* lblNumberShow;
    QLineEdit* edtResult;
    QPushButton* btnSave;
    TNumberListView* edtNumbers;

    // The number import: given the current lines, the lines after the
    // import, or nullopt when cancelled. The import button needs it.
    using Importer = std::function<std::optional<QStringList>(const QStringList&)>;
    void SetImporter(Importer importer);
    // Tests give the draw a known engine; the program seeds afresh each draw.
    std::function<std::mt19937_64()> MakeEngine;

    void btnImportNumbersClick();
    void btnDoClick();
    void btnStopClick();
    void btnSaveClick();

    bool Running() const;
    // The winners, in full.
    const QString& Result() const { return m_result; }

private:
    void setRunning(bool running);
    void rollStep();
    void finishDraw();

    TMessageBoxes& m_boxes;
    Importer m_importer;
    QTimer* m_roll;
    QStringList m_numbers; // the distinct numbers of the list
    int m_rollAt = 0;
    int m_count = 0;
    QString m_result;
};
