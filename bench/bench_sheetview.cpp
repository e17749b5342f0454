// The sheet view on a big sheet (65,535 rows x 10 columns of numbers, texts and dates, with
// formats): opening the file and drawing it the first time, and scrolling down 1,000 rows one
// row at a time, each step drawn. Runs on Qt's offscreen platform (set QT_QPA_PLATFORM=offscreen).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <filesystem>
#include <string>
#include <vector>

#include "design/sheet_view.h"
#include "platform/locale.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
// 65,535 rows of 10 columns.
constexpr int kRows = 65535;
constexpr int kColumns = 10;

const fs::path& BigSheet() {
  // Built once on first use; main deletes the file after the runs.
  static const fs::path file = [] {
    fs::path path = fs::temp_directory_path() / "bench_sheetview.xlsx";
    auto book = brelix::xlsx::Workbook::Create();
    brelix::xlsx::Worksheet& sheet = book->Sheet(0);
    brelix::xlsx::Stylesheet& styles = book->Styles();
    const int money = styles.WithNumberFormat(0, "#,##0.00");
    const int date = styles.WithDateFormat(0, false);
    const int bold = styles.WithFont(0, {.bold = true});
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i) texts.push_back("Customer " + std::to_string(i));
    std::vector<brelix::xlsx::CellData> row(kColumns);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        // Columns cycle by c % 4: plain numbers (0, 4, 8), bold texts (1, 5, 9), money (2, 6) and
        // dates (3, 7); for row 1, column 2 holds 1.25.
        switch (c % 4) {
          case 0: row[c] = brelix::xlsx::CellData::Number(r * 10 + c); break;
          case 1: row[c] = brelix::xlsx::CellData::String(texts[static_cast<std::size_t>(r % 100)], bold); break;
          case 2: row[c] = brelix::xlsx::CellData::Number(r * 1.25, money); break;
          default: row[c] = brelix::xlsx::CellData::Number(46000 + r % 365, date); break;
        }
      }
      // Writes row r from column 1 onwards, one row per call.
      sheet.WriteCells(r, 1, kColumns, row);
    }
    book->Save(path);
    return path;
  }();
  return file;
}

void Paint(brelix::design::SheetView& view) {
  // Renders the viewport into an image of its own size, so each call draws just the visible cells.
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view.viewport()->render(&image);
  benchmark::DoNotOptimize(image.bits());
}

void BM_OpenAndFirstPaint(benchmark::State& state) {
  const fs::path& file = BigSheet();
  for (auto _ : state) {
    // A new view per iteration, so opening and the first paint are both timed.
    brelix::design::SheetView view;
    view.resize(1280, 800);
    view.show();
    view.OpenFile(file);
    Paint(view);
  }
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_Scroll1000Rows(benchmark::State& state) {
  brelix::design::SheetView view;
  view.resize(1280, 800);
  view.show();
  view.OpenFile(BigSheet());
  Paint(view);
  // One row's height in pixels; each step of the scroll bar moves one row.
  const int step = view.RowPixels(1);
  int start = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      view.verticalScrollBar()->setValue(start + i * step);
      Paint(view);
    }
    // Moves the start 1,000 rows on and wraps it, so start + 999 × step stays inside the scroll
    // range.
    start = (start + 1000 * step) % (view.verticalScrollBar()->maximum() - 1000 * step);
  }
  // With kIsRate the value is divided by the elapsed time and kInvert turns it over, which gives
  // the time per scrolled row.
  state.counters["ms_per_row"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Scroll1000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless the caller set a platform, so the benchmark runs without a display.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // A fixed locale, so that numbers and dates are formatted the same on every machine.
  brelix::platform::SetCurrentLocale("en-US");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove(BigSheet(), ignored);
  return 0;
}
