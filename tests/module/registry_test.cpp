#include <gtest/gtest.h>
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Skip.h"
#include "bb_fixture.h"
#include "registry_table.h"

namespace {

using bbtest::Params;

using registry_table::kRows;
using registry_table::Row;

std::vector<const Row*> BuiltRows() {
  std::vector<const Row*> built;
  for (const Row& r : kRows)
    if (r.built) built.push_back(&r);
  return built;
}

std::string Hex(u32 id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(id));
  return text;
}

std::string Demangled(const std::type_info& t) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status),
                                               std::free);
  return status == 0 ? name.get() : t.name();
}

u32 IdOf(BadBlockMgr::BBSchemeQuery q) {
  void* out = nullptr;
  EXPECT_TRUE(q(BadBlockMgr::BBQ_UNIQUE_ID, &out));
  return static_cast<u32>(reinterpret_cast<uintptr_t>(out));
}

std::string TextOf(BadBlockMgr::BBSchemeQuery q, BadBlockMgr::BB_SUPPORT_QUERY_E kind) {
  void* out = nullptr;
  EXPECT_TRUE(q(kind, &out));
  return out ? static_cast<const char*>(out) : "";
}

struct RegistryTest : bbtest::Fixture {
  RegistryTest() : saved_count(BadBlockMgr::iNumBBQEntries) {}
  ~RegistryTest() override {
    for (int i = saved_count; i < BadBlockMgr::kMaxSchemes; ++i) BadBlockMgr::BBQ_Ptrs[i] = nullptr;
    BadBlockMgr::iNumBBQEntries = saved_count;
  }
  BadBlockMgr* Build(BadBlockMgr::BB_SCHEME_PARAMS& p, const char* setting = nullptr) {
    return BadBlockMgr::Construct(&p, setting);
  }
  const int saved_count;
};

TEST(RegistryTable, HoldsEveryEntryOnceWithItsTexts) {
  ASSERT_EQ(kRows.size(), 107u);
  std::set<u32> ids;
  for (const Row& r : kRows) {
    SCOPED_TRACE(Hex(r.id));
    EXPECT_TRUE(ids.insert(r.id).second) << "ID twice in the table";
    EXPECT_LE(r.id, 0xFFu);
    EXPECT_NE(std::string(r.name), "");
    EXPECT_EQ(std::string(r.cls).rfind("BBMgr", 0), 0u);
    EXPECT_NE(std::string(r.file), "");
  }
}

// The registry as loaded holds the built rows, each once, in table order,
// answering the row's name, ID and file text; rows not built are absent.
TEST_F(RegistryTest, RegistryHoldsExactlyTheBuiltRowsInTableOrder) {
  const auto built = BuiltRows();
  std::vector<std::string> registered, expected;
  std::set<u32> ids;
  for (int i = 0; i < saved_count; ++i) {
    BadBlockMgr::BBSchemeQuery q = BadBlockMgr::BBQ_Ptrs[i];
    ASSERT_NE(q, nullptr) << "registry entry " << i;
    const u32 id = IdOf(q);
    EXPECT_TRUE(ids.insert(id).second) << "ID " << Hex(id) << " registered twice";
    registered.push_back(Hex(id) + " \"" + TextOf(q, BadBlockMgr::BBQ_NAME) + "\" " +
                         TextOf(q, BadBlockMgr::BBQ_FILE_NAME));
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &out)) << Hex(id);
    EXPECT_EQ(out, reinterpret_cast<void*>(1)) << Hex(id);
    out = nullptr;
    EXPECT_TRUE(q(BadBlockMgr::BBQ_CONSTRUCTOR, &out)) << Hex(id);
    EXPECT_NE(out, nullptr) << Hex(id);
  }
  for (const Row* r : built) expected.push_back(Hex(r->id) + " \"" + r->name + "\" " + r->file);
  EXPECT_EQ(registered, expected)
      << "each scheme unit must register its row's ID, name and file text, the units standing "
         "on module/schemes/schemes.cmake in table order; a row is marked built exactly when "
         "its unit is registered";
}

TEST_F(RegistryTest, DebugListingFollowsTheTable) {
  std::string expected = "Registered Bad Blocking schemes are:\n";
  for (const Row* r : BuiltRows()) {
    char line[160];
    std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n", r->name,
                  static_cast<unsigned>(r->id), r->file);
    expected += line;
  }
  ose::debug_take();
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), saved_count);
  EXPECT_EQ(ose::debug_take(), expected);
}

// Every built row constructs through the factory by its ID, as the engine
// does, and initialises with the row's settings on this build's device.
struct BuiltSchemeTest : RegistryTest, ::testing::WithParamInterface<u32> {};

// Schemes whose on-device layout needs a larger page than this build's
// device: they are initialised on a record of that page (their own tests
// show the refusal of this build's page).
struct PageRecord {
  u32 id;
  u32 main_words;
  u32 spare_words;
  u32 pages_per_blk;
};
const PageRecord kLargePage[] = {
    {0xB7, 4096, 128, 128},
};

std::vector<u32> BuiltIds() {
  std::vector<u32> ids;
  for (const Row* r : BuiltRows()) ids.push_back(r->id);
  return ids;
}

// Schemes that refuse this build's device at Initialize by design, with the
// error they report.
const std::map<u32, std::pair<u32, std::string>> kRefusesThisDevice = {
    {0x21, {552, "Under development."}},  // no layout for 2048-word pages
    {0x86, {40, ""}},                     // no image: the descriptor template is missing
    {0x10, {552, "Only 16 bit devices supported by this BBM"}},  // its table is laid out in 16-bit words
    {0xB1, {40, ""}},                     // 4096 + 224-byte pages only
    {0x33, {545, "Work Space not large enough, check Database !!!"}},  // 100 blocks of work space
    {0x41, {545, "Work Space not large enough, check Database !!!"}},  // 140 blocks of work space
    {0xE8, {553, "Size unmatch.\n"}},  // no image: no IM-file header
    {0xDA, {552, "Device not supported: 1024 or 2048 blocks, 8-bit bus, 64 spare bytes"}},  // 4096 blocks
    {0xC5, {553, "Bad block manager does not support tables of more than 2048 blocks."}},
    {0xA0, {553, "Bad block manager does not support tables of more than 2048 blocks."}},
    {0xAD, {553, "Bad block manager does not support more blocks than the table page holds."}},
};

TEST_P(BuiltSchemeTest, ConstructsAndInitialisesFromItsMinimalSettings) {
  const u32 id = GetParam();
  api.setWorkSpaceSize(1u << 20);  // the programmer's work space
  const Row& r = *std::find_if(kRows.begin(), kRows.end(), [id](const Row& x) { return x.id == id; });
  api.setSetting("Bad block handling type", r.id);
  for (const auto& s : r.settings) {
    if (s.text)
      api.setText(s.name, s.text);
    else
      api.setSetting(s.name, s.value);
  }
  auto p = Params(&api);
  for (const PageRecord& large : kLargePage) {
    if (large.id != r.id) continue;
    p.main_words = large.main_words;
    p.spare_words = large.spare_words;
    p.pages_per_blk = large.pages_per_blk;
  }
  BadBlockMgr* obj = nullptr;
  try {
    obj = Build(p);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(api.eventLog().back(), std::string("Bad blocking scheme = ") + r.name);
    EXPECT_EQ(Demangled(typeid(*obj)), r.cls);
    const auto refused = kRefusesThisDevice.find(id);
    if (refused != kRefusesThisDevice.end()) {
      const host::ErrorReport e = ErrorOf([&] { obj->Initialize(); });
      EXPECT_EQ(e.code, refused->second.first);
      EXPECT_EQ(e.message, refused->second.second);
    } else {
      obj->Initialize();
    }
  } catch (const host::HostError& e) {
    ADD_FAILURE() << "raised " << e.report.code << " \"" << e.report.message << "\" ("
                  << e.report.file << "); give the row the settings it needs";
  }
  if (obj) obj->DeleteObj();
  EXPECT_EQ(PoolLive(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Registry, BuiltSchemeTest, ::testing::ValuesIn(BuiltIds()),
                         [](const ::testing::TestParamInfo<u32>& param) { return "ID_" + Hex(param.param); });

TEST_F(RegistryTest, ConstructBuildsTheSchemeOfTheSetting) {
  struct Case {
    const char* what;
    const char* setting;  // NULL = the default name
    std::optional<u32> value;
    const char* cls;      // NULL = an error
    const char* text;     // the log line or the error message
  } cases[] = {
      {"None", nullptr, 0x00, "BBMgr_None", "Bad blocking scheme = None"},
      {"Skip", nullptr, 0x01, "BBMgr_Skip", "Bad blocking scheme = Skip Bad Blocks"},
      {"0xB5", nullptr, 0xB5, "BBMgr_Skip", "Bad blocking scheme = Skip with Atmel BBM Largepage"},
      {"unknown ID", nullptr, 0x02, nullptr, "Unsupported Bad block handling type ID=0x 2"},
      {"wide unknown ID", nullptr, 0x1234ABCD, nullptr,
       "Unsupported Bad block handling type ID=0x1234ABCD"},
      {"setting absent", nullptr, {}, nullptr, "Missing parameter: Bad block handling type"},
      {"caller's setting", "Second scheme", 0x01, "BBMgr_Skip", "Bad blocking scheme = Skip Bad Blocks"},
      {"caller's setting absent", "Second scheme", {}, nullptr, "Missing parameter: Second scheme"},
      {"caller's setting, unknown ID", "Second scheme", 0xFE, nullptr,
       "Unsupported Second scheme ID=0xFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.setting ? c.setting : "Bad block handling type";
    // The other name holds an ID that must not be taken.
    api.setSetting(c.setting ? "Bad block handling type" : "Second scheme", 0x02);
    if (c.value)
      api.setSetting(name, *c.value);
    else
      api.removeSetting(name);
    auto p = Params(&api);
    const size_t logged = api.eventLog().size();
    if (c.cls != nullptr) {
      BadBlockMgr* obj = Build(p, c.setting);
      ASSERT_NE(obj, nullptr);
      EXPECT_EQ(Demangled(typeid(*obj)), c.cls);
      ASSERT_EQ(api.eventLog().size(), logged + 1);
      EXPECT_EQ(api.eventLog().back(), c.text);
      EXPECT_EQ(obj->m_dev_blocks, 4096u);
      EXPECT_EQ(obj->m_prog_api_p, &api);
      EXPECT_EQ(PoolLive(), 1u);
      obj->DeleteObj();
    } else {
      const auto e = ErrorOf([&] { Build(p, c.setting); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.file, "BadBlockMgr");
      EXPECT_EQ(e.message, c.text);
      EXPECT_EQ(api.eventLog().size(), logged);
    }
    EXPECT_EQ(PoolLive(), 0u);
  }
}

TEST_F(RegistryTest, MessagesStayInTheirBuffers) {
  const std::string name(120, 's');
  auto p = Params(&api);
  const auto missing = ErrorOf([&] { Build(p, name.c_str()); });
  EXPECT_EQ(missing.message, "Missing parameter: " + name.substr(0, 80));
  api.setSetting(name, 0x02);
  const auto unsupported = ErrorOf([&] { Build(p, name.c_str()); });
  EXPECT_EQ(unsupported.message, ("Unsupported " + name + " ID=0x 2").substr(0, 99));
}

TEST_F(RegistryTest, ConstructorErrorReleasesItsPoolElement) {
  api.setSetting("Bad block handling type", 0x00);
  api.setSetting("Bad Block Marker Offset", 1);
  auto p = Params(&api);
  p.main_words = 1024;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto e = ErrorOf([&] { Build(p); });
    ASSERT_EQ(e.code, 553u) << "attempt " << attempt;
    EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(e.file, "BBMgr_None");
    EXPECT_EQ(PoolLive(), 0u);
  }
}

bool NoAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E, void**) { return false; }

bool NoFactory(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** out) {
  return BadBlockMgr::SchemeQueryAnswer(kind, out, "No factory", 0x77, "NoFactory.cpp", nullptr);
}

bool NoName(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** out) {
  return BadBlockMgr::SchemeQueryAnswer(kind, out, nullptr, 0x79, "NoName.cpp",
                                        BBMgr_None::Construct);
}

TEST_F(RegistryTest, QueriesThatFailStopTheFactory) {
  ASSERT_GT(BadBlockMgr::AddBBScheme(NoFactory), 0);
  ASSERT_GT(BadBlockMgr::AddBBScheme(NoName), 0);
  auto p = Params(&api);
  api.setSetting("Bad block handling type", 0x77);
  EXPECT_EQ(ErrorOf([&] { Build(p); }).message, "Error constructing BadBlocking Scheme");
  EXPECT_EQ(api.eventLog().back(), "Bad blocking scheme = No factory");
  api.setSetting("Bad block handling type", 0x79);
  EXPECT_EQ(ErrorOf([&] { Build(p); }).message, "Error querying BadBlocking Scheme");
  EXPECT_EQ(PoolLive(), 0u);

  BadBlockMgr* untouched = reinterpret_cast<BadBlockMgr*>(&p);
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NoAnswer, &p, &untouched));
  EXPECT_EQ(untouched, reinterpret_cast<BadBlockMgr*>(&p));
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NoFactory, &p, &untouched));
  const char* name = "x";
  EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NoAnswer, &name));
  EXPECT_EQ(name, nullptr);
  name = "x";
  EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NoName, &name));
  EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(NoFactory, &name));
  EXPECT_STREQ(name, "No factory");
}

TEST_F(RegistryTest, CallBackFindsTheFirstSchemeWithTheId) {
  BadBlockMgr::BBSchemeQuery q = NoAnswer;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xB5, &q));
  EXPECT_EQ(TextOf(q, BadBlockMgr::BBQ_NAME), "Skip with Atmel BBM Largepage");
  EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(0x02, &q));
  EXPECT_EQ(q, nullptr);
}

TEST_F(RegistryTest, RegistryHolds256Queries) {
  ose::debug_take();
  int last = 0;
  while (BadBlockMgr::iNumBBQEntries < BadBlockMgr::kMaxSchemes)
    last = BadBlockMgr::AddBBScheme(NoAnswer);
  EXPECT_EQ(last, 256);
  EXPECT_EQ(BadBlockMgr::AddBBScheme(NoFactory), -1);
  EXPECT_EQ(BadBlockMgr::iNumBBQEntries, 256);
  EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[255], NoAnswer);
  EXPECT_EQ(ose::debug_take(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
}

TEST_F(RegistryTest, ListingGoesToTheDebugChannel) {
  ose::debug_take();
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), saved_count);
  const std::string few = ose::debug_take();
  EXPECT_EQ(few.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
  EXPECT_NE(few.find("    None                          \tID=0x 0  FileName=BBMgr_None.cpp      \n"),
            std::string::npos);
  EXPECT_NE(few.find("    Skip with Atmel BBM Largepage \tID=0xB5  FileName="), std::string::npos);

  while (BadBlockMgr::iNumBBQEntries < 200) BadBlockMgr::AddBBScheme(NoAnswer);
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 200);
  const std::string many = ose::debug_take();
  size_t errors = 0;
  for (size_t at = many.find("Error querying BadBlocking Scheme\n"); at != std::string::npos;
       at = many.find("Error querying BadBlocking Scheme\n", at + 1))
    ++errors;
  EXPECT_EQ(errors, static_cast<size_t>(200 - saved_count));

  BadBlockMgr::BBQ_Ptrs[150] = nullptr;
  const auto e = ErrorOf([] { BadBlockMgr::GetAllBBSchemes(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.message, "assert failed: fpQuery!=NULL");
}

}  // namespace
