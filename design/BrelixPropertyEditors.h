#pragma once
// The report component's and the bands' property editors in the object inspector: the template
// file (a file dialog; a name that is no file is refused), the template sheet (the template's
// worksheets), a band's range (picked in the template editor window over the report's bands), a
// group header's field (the master dataset's fields) and footer (the collection's group
// footers), the switch that stores the template in the form file (asking before a stored
// template is given up), and the sub-report (only reports that cannot close a cycle).

#include <string>
#include <vector>

#include "platform/design_host.h"
#include "platform/property_editor.h"

namespace brelix {

class TBrelix;

class TBrelixTemplateProperty : public platform::StringProperty {
 public:
  using StringProperty::StringProperty;
  platform::PropertyAttributes GetAttributes() const override;
  void Edit() override;
  //! A blank name or the name of an existing file (absolute, or relative to the project
  //! directory) becomes Template of every selected report whose Template differs; a stored
  //! template is given up only when ConfirmFreeStoredTemplate lets it go. Any other name is
  //! refused with a message box.
  void SetValue(const std::string& Value) override;
  virtual std::string GetFileExtension() const;
  virtual std::vector<platform::FileFilter> GetFilter() const;
};

class TBrelixWorksheetProperty : public platform::StringProperty {
 public:
  using StringProperty::StringProperty;
  platform::PropertyAttributes GetAttributes() const override;
  //! The worksheet names of the first selected report's template, in workbook order.
  void GetValues(const platform::NameProc& Proc) const override;
};

class TBrelixRangeProperty : public platform::StringProperty {
 public:
  using StringProperty::StringProperty;
  platform::PropertyAttributes GetAttributes() const override;
  //! Opens the template editor window in select-range mode on the report's template sheet.
  void Edit() override;
};

class TBrelixDataSetFieldProperty : public platform::DataSetFieldProperty {
 public:
  using DataSetFieldProperty::DataSetFieldProperty;
  //! The fields of the report's DataSet; a dataset that cannot be opened is named in a message
  //! box and gives none.
  void GetValueList(std::vector<std::string>& List) const override;
};

class TBrelixFooterBandProperty : public platform::StringProperty {
 public:
  using StringProperty::StringProperty;
  platform::PropertyAttributes GetAttributes() const override;
  int GetEditLimit() const override { return 32; }
  //! The group footers of the band's collection by name (GroupFooter2), in collection order.
  void GetValues(const platform::NameProc& Proc) const override;
};

class TBrelixStoreInDFMProperty : public platform::EnumProperty {
 public:
  using EnumProperty::EnumProperty;
  //! True loads the template file into the form; False asks before the stored template goes.
  void SetValue(const std::string& Value) override;
};

class TBrelixSubReportProperty : public platform::ComponentProperty {
 public:
  using ComponentProperty::ComponentProperty;
  //! The form's reports, without the selected ones and every report that reaches them through
  //! SubReport links.
  void GetValues(const platform::NameProc& Proc) const override;

 private:
  struct Candidate {
    std::string name;
    TBrelix* report;
  };
  void GetValuesProc(const std::string& Name) const;
  void DropCycle() const;
  mutable std::vector<Candidate> candidates_;
};

}  // namespace brelix
