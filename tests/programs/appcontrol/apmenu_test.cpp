// The data forms without a server: a value's quoting in the field list (no value can end its
// field, add one or open an option), the field list of each form, and the values a form
// starts with from its file or without one.
#include "programs/appcontrol/apmenu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "programs/appcontrol/apusers.h"
#include "runtime/screens/accept.h"
#include "support/rttest.h"

namespace ap {
namespace {

using Values = std::vector<std::string>;

TEST(ApMenuForms, AValueIsQuotedSoThatItStaysOneValue) {
  struct Case {
    const char* value;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"Calle Mayor 1", "'Calle Mayor 1'"},
      {"O'Donnell 5", "\"O'Donnell 5\""},
      {"dice \"hola\"", "'dice \"hola\"'"},
      {"O'Neil \"jr\"", "\"O'Neil jr\""},
      {"a,b:c", "'a,b:c'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ApFieldValueQuote(c.value), c.quoted) << c.value;
}

TEST(ApMenuForms, TheCompanyFormHasAFieldPerLabelAndNoDelete) {
  const std::string spec = ApDataFormSpec(kApCompanyForm, {"acme", "Acme SL"});
  EXPECT_EQ(spec.rfind("'Identificacion:':'A80'::'acme','Empresa:':'A80'::'Acme SL','Direccion:':'A80'::''", 0), 0u)
      << spec;
  EXPECT_EQ(spec.find("Eliminar"), std::string::npos);
  EXPECT_TRUE(spec.ends_with(",' ':'A80'::'' /HELP$=\"apCO.hlp\"")) << spec;
}

// Every field of each data form has its help block in the form's help file ("NN caption", then
// its text), in the order of the form, and no block stands for a field the form lacks.
TEST(ApMenuForms, EveryFieldOfEachFormHasItsHelpText) {
  const struct {
    const ApFormDesc* form;
    const char* file;
    const char* sample;  // a caption as the file holds it, in Windows-1252
  } forms[] = {
      {&kApUserForm, "apUSER.hlp", "02 Contrase\xF1" "a\r\n"},
      {&kApCompanyForm, "apCO.hlp", "01 Identificaci\xF3n\r\n"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    const std::string path = std::string(VN_SOURCE_DIR) + "/apps/appcontrol/" + f.file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(f.sample), std::string::npos) << text;
    // The form's own help option names the file.
    EXPECT_NE(ApDataFormSpec(*f.form, {}).find(std::string("/HELP$=\"") + f.file + "\""), std::string::npos);
    size_t fields = ApSplit(f.form->labels, ',').size() + (f.form->remove ? 1 : 0);
    std::vector<int> lines(fields + 2, 0);
    std::istringstream rows(text);
    for (std::string row; std::getline(rows, row);) {
      ASSERT_TRUE(row.size() > 3 && row.back() == '\r' && row[2] == ' ') << "'" << row << "'";
      const int n = std::stoi(row.substr(0, 2));
      ASSERT_TRUE(n >= 1 && static_cast<size_t>(n) <= fields) << row;
      ++lines[n];
    }
    for (size_t n = 1; n <= fields; ++n) EXPECT_GE(lines[n], 2) << "field " << n << " has a caption and a text";
  }
}

class ApMenuFilesTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    char folder[] = "/tmp/apmenuXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ApDataFolderSet(folder_);
  }
  void TearDown() override {
    ApUsersReset();
    std::filesystem::remove_all(folder_);
    RuntimeTest::TearDown();
  }
  std::string folder_;
};

TEST_F(ApMenuFilesTest, AFormStartsFromItsFileOrFromTheNameAndTheFirstGroup) {
  EXPECT_EQ(ApDataFormValues(kApUserForm, "ana"), (Values{"ana", "", "", "usuarios"}));
  EXPECT_EQ(ApDataFormValues(kApCompanyForm, "acme"), Values{"acme"});
  // An empty file counts as none.
  ASSERT_EQ(ApFileWrite(folder_ + "/APUSRDATA.ana.TXT", ""), rt::kStatusOk);
  EXPECT_EQ(ApDataFormValues(kApUserForm, "ana"), (Values{"ana", "", "", "usuarios"}));
  ASSERT_EQ(ApFileWrite(folder_ + "/APUSRDATA.ana.TXT", "'ana'\r\n''\r\n''\r\n'admins'\r\n\"O'Donnell\"\r\n"),
            rt::kStatusOk);
  EXPECT_EQ(ApDataFormValues(kApUserForm, "ana"), (Values{"ana", "", "", "admins", "O'Donnell"}));
}

// Whatever the values hold, the parsed form has one field per label (and the delete field),
// each value back as it was, and only the form's own options.
TEST_F(ApMenuFilesTest, HostileValuesNeitherAddFieldsNorOptions) {
  const Values values = {"ana", "", "", "admins", "Ana ','Eliminar:':'L1'::'1", "O'Donnell 5, 2\xBA", "a:b", "x\" /HELP$=\"evil",
                         "", "", "", "", ""};
  const std::string spec = ApDataFormSpec(kApUserForm, values);
  {
    const rt::AcceptFields parsed = rt::AcceptFieldsParse(rt::StrPair{spec.data(), static_cast<uint16_t>(spec.size())});
    ASSERT_EQ(parsed.status, rt::kStatusOk) << spec;
    ASSERT_EQ(parsed.fields.size(), 14u) << spec;
    EXPECT_EQ(parsed.fields[0].caption, "Identificador:");
    EXPECT_EQ(parsed.fields[1].type, 'P');
    EXPECT_EQ(parsed.fields[3].defaultExpr, "'admins'");
    EXPECT_EQ(parsed.fields[4].caption, "Nombre:");
    EXPECT_EQ(parsed.fields[4].defaultExpr, "\"Ana ','Eliminar:':'L1'::'1\"") << "the value's own quotes stay in it";
    EXPECT_EQ(parsed.fields[7].defaultExpr, "'x\" /HELP$=\"evil'");
    EXPECT_EQ(parsed.fields[5].defaultExpr, "\"O'Donnell 5, 2\xBA\"");
    EXPECT_EQ(parsed.fields[13].caption, "Eliminar:");
    EXPECT_EQ(parsed.fields[13].defaultExpr, "'0'");
    EXPECT_EQ(parsed.options, "HELP$=\"apUSER.hlp\"");
  }
}

}  // namespace
}  // namespace ap
