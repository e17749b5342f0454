// The report component: defaults, the sub-report chain and its master lists, removal of
// referenced components, the Template setter, AssignTo, the stored template, the dictionary.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/mem_dataset.h"
#include "platform/design_host.h"
#include "platform/files.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixProc.h"

using namespace brelix;
using namespace brelix::platform;
using brelix::data::TMemDataSet;

namespace {

// Installs itself as the design host when constructed and restores the previous host when
// destroyed, so it must outlive any report that uses it. It records message box texts and ignores
// insert and remove notifications.
struct RecordingHost : DesignHost {
  std::vector<std::string> messages;
  DesignHost* previous = SetDesignHost(this);
  ~RecordingHost() override { SetDesignHost(previous); }
  void ShowMessageBox(const std::string& text, MessageBoxKind) override { messages.push_back(text); }
  void ObjectInserted(const Component&, const Persistent&) override {}
  void ObjectRemoved(const Component&, const Persistent&) override {}
};

// A path in the system temporary directory. The callers remove the files themselves.
std::string TempPath(const std::string& name) { return (std::filesystem::temp_directory_path() / name).string(); }

}  // namespace

TEST(TBrelix, ANewReportHasItsDefaults) {
  TBrelix report;
  EXPECT_EQ(report.FieldSign(), '#');
  EXPECT_EQ(report.Options(), TBrelixOptions::All());
  EXPECT_FALSE(report.StoreInDFM());
  EXPECT_EQ(report.Bands().Count(), 0);
  EXPECT_EQ(report.Dictionary().Count(), 0u);
  EXPECT_FALSE(report.HasStoredTempl());
  EXPECT_EQ(report.Version(), "1.60");
  EXPECT_EQ(report.MaxRows(), 65535);
}

TEST(TBrelix, MaxRowsReachesTheSheetsMillionRowsAndNoFurther) {
  TBrelix report;
  // 1048576 is the upper bound and is accepted.
  report.SetMaxRows(1048576);
  EXPECT_EQ(report.MaxRows(), 1048576);
  // 0, -1 and 1048577 each must throw with the exact message. A missing exception is reported with
  // the value tried.
  for (int bad : {0, -1, 1048577}) {
    try {
      report.SetMaxRows(bad);
      ADD_FAILURE() << bad;
    } catch (const EBrelixError& e) {
      EXPECT_EQ(std::string(e.what()),
                "MaxRows must lie between 1 and 1048576; " + std::to_string(bad) + " is out of range. ");
    }
  }
  // The rejected values left the last valid setting in place.
  EXPECT_EQ(report.MaxRows(), 1048576);
}

TEST(TBrelix, SubReportKeepsMasterListsExact) {
  DataModule root;
  auto& a = root.Create<TBrelix>("A");
  auto& b = root.Create<TBrelix>("B");
  auto& c = root.Create<TBrelix>("C");
  // Setting a report as its own sub-report is ignored.
  a.SetSubReport(&a);
  EXPECT_EQ(a.SubReport(), nullptr);
  a.SetSubReport(&b);
  // Replacing b with c takes a off b's master list and adds it to c's.
  a.SetSubReport(&c);
  EXPECT_TRUE(b.MasterList().empty());
  EXPECT_EQ(c.MasterList(), std::vector<TBrelix*>{&a});
  b.SetSubReport(&c);
  // Masters are listed in the order they were linked.
  EXPECT_EQ(c.MasterList(), (std::vector<TBrelix*>{&a, &b}));

  root.DestroyComponent(a);  // a master goes: it leaves c's list
  EXPECT_EQ(c.MasterList(), std::vector<TBrelix*>{&b});
  root.DestroyComponent(c);  // the sub-report goes: b forgets it
  EXPECT_EQ(b.SubReport(), nullptr);
}

TEST(TBrelix, ReferencesToComponentsOfOtherModulesAreClearedOnRemoval) {
  DataModule data, reports;
  auto& ds = data.Create<TMemDataSet>("Orders");
  auto& sub = data.Create<TBrelix>("Sub");
  auto& report = reports.Create<TBrelix>("Report");
  report.SetDataSet(&ds);
  report.SetSubReport(&sub);
  // The links cross modules, yet destroying the targets still clears both of report's pointers.
  data.DestroyComponent(ds);
  data.DestroyComponent(sub);
  EXPECT_EQ(report.DataSet(), nullptr);
  EXPECT_EQ(report.SubReport(), nullptr);
}

TEST(TBrelix, DestroyingAStandaloneReportLeavesNoDanglingEntries) {
  TBrelix sub;
  {
    TBrelix master;
    // The master goes out of scope here and must take itself off sub's list, even without a
    // module.
    master.SetSubReport(&sub);
  }
  EXPECT_TRUE(sub.MasterList().empty());
  auto master = std::make_unique<TBrelix>();
  {
    auto inner = std::make_unique<TBrelix>();
    // Here it is the sub-report that is destroyed first, and the master's pointer must be cleared.
    master->SetSubReport(inner.get());
  }
  EXPECT_EQ(master->SubReport(), nullptr);
}

TEST(TBrelix, TemplateSetterClearsSheetAndStoreFlagOnlyForAnotherName) {
  struct Case {
    const char* from;
    const char* to;
    bool changes;
  } cases[] = {{"sales.xlsx", "  sales.xlsx ", false}, {"sales.xlsx", "Sales.xlsx", true},
               {"sales.xlsx", "other.xlsx", true},     {"", "   ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    TBrelix report;
    report.SetTemplate(c.from);
    report.SetTemplSheet("Sheet1");
    report.SetStoreInDFM(true);
    report.SetTemplate(c.to);
    EXPECT_EQ(report.Template(), c.changes ? c.to : c.from);
    EXPECT_EQ(report.TemplSheet(), c.changes ? "" : "Sheet1");
    EXPECT_EQ(report.StoreInDFM(), !c.changes);
  }
}

TEST(TBrelix, AssignToTakesOverFromTheOtherReport) {
  DataModule root;
  auto& ds = root.Create<TMemDataSet>("Orders");
  auto& backup = root.Create<TBrelix>("Backup");
  auto& report = root.Create<TBrelix>("Report");
  backup.Bands().AddBand(brxbtTitle).SetRange("A1:C1");
  backup.SetDataSet(&ds);
  backup.SetTemplate("a.xlsx");
  backup.SetTemplSheet("S");
  report.SetStoreInDFM(true);
  // The bands, dataset, template and sheet come from backup. StoreInDFM stays true although
  // backup's is false.
  report.AssignTo(backup);
  EXPECT_EQ(report.Bands().Count(), 1);
  EXPECT_EQ(report.Bands().Items(0).Range(), "A1:C1");
  EXPECT_EQ(report.DataSet(), &ds);
  EXPECT_EQ(report.Template(), "a.xlsx");
  EXPECT_EQ(report.TemplSheet(), "S");
  EXPECT_TRUE(report.StoreInDFM());
  EXPECT_EQ(backup.Template(), "a.xlsx");  // the other one is unchanged
  // A dictionary cannot be assigned to a report and throws EConvertError.
  EXPECT_THROW(report.AssignTo(report.Dictionary()), EConvertError);
}

TEST(TBrelix, RaiseErrorShowsAMessageWhileDesignedAndThrowsOtherwise) {
  RecordingHost host;
  TBrelix report;
  EXPECT_THROW(report.RaiseError("boom"), EBrelixError);
  report.SetDesigning(true);
  report.RaiseError("boom");
  EXPECT_EQ(host.messages, std::vector<std::string>{"boom"});
}

TEST(StoredTemplate, LoadSaveAndFree) {
  std::string source = TempPath("brelix_stored_source.bin"), empty = TempPath("brelix_stored_empty.bin");
  // Arbitrary bytes: the test only checks that they come back unchanged.
  std::ofstream(source, std::ios::binary) << "PK\x03\x04 template bytes";
  std::ofstream(empty, std::ios::binary).flush();

  TBrelix report;
  report.SetTemplate("old.xlsx");
  // Loading turns StoreInDFM on and clears the template name.
  report.LoadStoredTemplateFromFile(source);
  EXPECT_TRUE(report.StoreInDFM());
  EXPECT_TRUE(report.HasStoredTempl());
  EXPECT_EQ(report.Template(), "");
  std::string tmp = report.SaveStoredTemplateToTmpFile();
  EXPECT_EQ(std::filesystem::path(tmp).extension(), ".tmp");
  EXPECT_EQ(ReadFileBytes(tmp), ReadFileBytes(source));
  std::filesystem::remove(tmp);

  report.SetStoreInDFM(false);
  EXPECT_EQ(report.SaveStoredTemplateToTmpFile(), "");  // only with StoreInDFM
  report.FreeStoredTemplate();
  EXPECT_FALSE(report.HasStoredTempl());
  report.SetStoreInDFM(true);
  report.FreeStoredTemplate();  // nothing to free: the flag stays
  EXPECT_TRUE(report.StoreInDFM());

  // An empty file still sets the flag but stores no template, so saving then throws MsgBrelix1.
  report.LoadStoredTemplateFromFile(empty);
  EXPECT_TRUE(report.StoreInDFM());
  EXPECT_FALSE(report.HasStoredTempl());
  try {
    report.SaveStoredTemplateToTmpFile();
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    EXPECT_STREQ(e.what(), BrelixConsts::MsgBrelix1);
  }
  // A missing file throws EFileError.
  EXPECT_THROW(report.LoadStoredTemplateFromFile(TempPath("brelix_no_such_file.bin")), EFileError);
  std::filesystem::remove(source);
  std::filesystem::remove(empty);
}

TEST(StoredTemplate, PropertyContent) {
  struct Case {
    std::vector<std::uint8_t> content;
    std::vector<std::uint8_t> stored;  // what the report holds afterwards
    bool fails;
  } cases[] = {
      {{3, 0, 0, 0, 'a', 'b', 'c'}, {'a', 'b', 'c'}, false},
      {{0, 0, 0, 0}, {}, false},
      {{0xFF, 0xFF, 0xFF, 0xFF, 'x'}, {}, false},  // negative length: no template, nothing more read
      {{0xFF, 0xFF, 0xFF, 0x7F, 'x'}, {}, true},   // claims 2 GiB: refused, nothing allocated
      {{4, 0, 0, 0, 'a'}, {}, true},
      {{1, 0}, {}, true},
  };
  for (const Case& c : cases) {
    TBrelix report;
    // Each case starts from a stored "ok", so the expected empty results show that a failed read
    // drops the old template instead of keeping it.
    report.ReadXLTemplate(std::vector<std::uint8_t>{2, 0, 0, 0, 'o', 'k'});
    if (c.fails) {
      EXPECT_THROW(report.ReadXLTemplate(c.content), EBrelixError);
    } else {
      report.ReadXLTemplate(c.content);
    }
    EXPECT_EQ(report.StoredTemplate(), c.stored);
  }
  TBrelix report;
  report.ReadXLTemplate(std::vector<std::uint8_t>{2, 0, 0, 0, 'o', 'k'});
  // Writing produces the same length prefix followed by the bytes.
  EXPECT_EQ(report.WriteXLTemplate(), (std::vector<std::uint8_t>{2, 0, 0, 0, 'o', 'k'}));
}

TEST(StoredTemplate, ADamagedTemplateInTheDesignerIsReportedAndDropped) {
  RecordingHost host;
  TBrelix report;
  report.SetDesigning(true);
  report.ReadXLTemplate(std::vector<std::uint8_t>{9, 0, 0, 0, 'a'});
  EXPECT_FALSE(report.HasStoredTempl());
  ASSERT_EQ(host.messages.size(), 1u);
  // The message gives the declared length 9 and the single byte actually present.
  EXPECT_EQ(host.messages[0], BrelixFormat(BrelixConsts::MsgTemplRead, 9, 1));
}

TEST(TBrelixDictionary, FindsTheFirstFieldWithoutRegardToCase) {
  TBrelix report;
  auto& dict = report.Dictionary();
  dict.Add().SetFieldName("Total");
  dict.Add().SetFieldName("TOTAL");
  dict.Add().SetFieldName("Straße");
  EXPECT_EQ(dict.FindField("total"), &dict.Items(0));
  // The lookup folds case fully, so "STRASSE" finds "Straße". The trailing space in "Total " is
  // not trimmed, so it finds nothing.
  EXPECT_EQ(dict.FindField("STRASSE"), &dict.Items(2));
  EXPECT_EQ(dict.FindField("Total "), nullptr);
  // A dictionary with no owning report still searches, and finds nothing.
  TBrelixDictionary empty(nullptr);
  EXPECT_EQ(empty.FindField("Total"), nullptr);
  try {
    dict.FieldByName("Missing");
    ADD_FAILURE();
  } catch (const EBrelixError& e) {
    EXPECT_STREQ(e.what(), "The field \"Missing\" is not found in the dictionary. ");
  }
  TBrelix other;
  dict.Items(0).SetValueAsString("42");
  // SetDictionary copies the fields: values carry over, but the items are new objects.
  other.SetDictionary(dict);
  ASSERT_EQ(other.Dictionary().Count(), 3u);
  EXPECT_EQ(other.Dictionary().Items(0).ValueAsString(), "42");
  EXPECT_NE(&other.Dictionary().Items(0), &dict.Items(0));
}
