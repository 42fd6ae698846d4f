/*
 * Checks the algorithm base classes against a simulated host: the report raised by each default
 * operation, destruction by algorithm type, and the addresses and supplies taken from the host and
 * the device record. One table from defaults() is run twice. With a host registered, a report
 * arrives as a thrown host::HostError; without one, the same call writes a line to the debug
 * channel and returns a value. The debug text and the module services are static state shared by
 * the tests, so a test that compares debug text exactly first empties it with a reset or
 * debug_take().
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FlashAlg64.h"
#include "common/programmer_fixture.h"

namespace {

using testing_support::PoolAlgorithm;
using testing_support::ProgrammerFixture;

// Overrides nothing, so a call made on it lands in FlashAlg's own default. Its device records are
// null; tests that need a record define a local subclass that passes one in.
class TestFlashAlg final : public FlashAlg {
 public:
  TestFlashAlg() : FlashAlg(nullptr, nullptr, nullptr) {}
};

// Counts destructor runs in an int owned by the test. The count is kept outside the object so that
// it can still be read after AlgorithmDestruct has deleted the object, which means the int must
// outlive it.
class HeapAlgorithm final : public FlashAlg64 {
 public:
  HeapAlgorithm(AlgorithmTypes::ALGO_TYPE_E type, int* destroyed)
      : FlashAlg64(nullptr, nullptr, nullptr, nullptr, nullptr, type), destroyed_(destroyed) {}
  ~HeapAlgorithm() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// Stores the flags given to OwnDestruct instead of freeing anything, so an instance can live on
// the stack. The start value -1 tells "never called" apart from a call with flags 0.
class OwnDtorAlgorithm final : public FlashAlgOwnDtor {
 public:
  explicit OwnDtorAlgorithm(AlgorithmTypes::ALGO_TYPE_E type) : FlashAlgOwnDtor(nullptr, nullptr, nullptr, type, PROG_API_FLASH) {}
  void OwnDestruct(int flags) override { ownFlags = flags; }
  int ownFlags = -1;
};

// One default operation with both of its expected outcomes: line and file are checked in the
// thrown report and in the debug text, declared only when there is no host and the call returns.
struct DefaultCase {
  const char* name;
  // Takes both objects so that one signature serves the whole table; each lambda uses one and
  // ignores the other.
  std::function<int(FlashAlg64&, TestFlashAlg&)> call;
  u16 line;
  const char* file;
  int declared;
};

// These are compared as plain text with the file named in the report, so the backslash and the
// lack of an extension are part of the expected value.
const char kAlg[] = "include\\FlashAlg";
const char kAlg64[] = "include\\FlashAlg64";

std::vector<DefaultCase> defaults() {
  // Static, so the lambdas can name it without a capture and it still exists when they run after
  // defaults() has returned.
  static ImagePageInfo window{};
  // The casts choose the base class view through which a call is made, which tests the virtual
  // dispatch as well as the default. Program(), Verify() and Read() without arguments are expected
  // to report kAlg even on a FlashAlg64 object, while the versions that take a window report
  // kAlg64.
  return {
      // FlashAlg's own defaults, through FlashAlg.
      {"FlashAlg PowerUp", [](FlashAlg64&, TestFlashAlg& f) { return f.PowerUp(); }, 28, kAlg, 0},
      {"FlashAlg PowerDown", [](FlashAlg64&, TestFlashAlg& f) { return f.PowerDown(); }, 34, kAlg, 0},
      {"FlashAlg IDCheck", [](FlashAlg64&, TestFlashAlg& f) { return f.IDCheck(); }, 40, kAlg, 0},
      {"FlashAlg BlankCheck", [](FlashAlg64&, TestFlashAlg& f) { return f.BlankCheck(); }, 47, kAlg, 2},
      {"FlashAlg Erase", [](FlashAlg64&, TestFlashAlg& f) { return f.Erase(); }, 54, kAlg, 2},
      {"FlashAlg Protect", [](FlashAlg64&, TestFlashAlg& f) { return f.Protect(); }, 68, kAlg, 2},
      {"FlashAlg Function1", [](FlashAlg64&, TestFlashAlg& f) { return f.Function1(nullptr, 0); }, 115, kAlg, 0},
      {"FlashAlg Function2", [](FlashAlg64&, TestFlashAlg& f) { return f.Function2(nullptr, 0); }, 124, kAlg, 0},
      {"FlashAlg Function3", [](FlashAlg64&, TestFlashAlg& f) { return f.Function3(nullptr, 0); }, 133, kAlg, 0},
      {"FlashAlg Op1", [](FlashAlg64&, TestFlashAlg& f) { return f.Op1(nullptr, 0); }, 142, kAlg, 0},
      {"FlashAlg Op2", [](FlashAlg64&, TestFlashAlg& f) { return f.Op2(nullptr, 0); }, 151, kAlg, 0},
      {"FlashAlg Op3", [](FlashAlg64&, TestFlashAlg& f) { return f.Op3(nullptr, 0); }, 160, kAlg, 0},
      {"FlashAlg EraseBlock", [](FlashAlg64&, TestFlashAlg& f) { return f.EraseBlock(1); }, 90, kAlg, 0},
      {"FlashAlg ProgramBlock", [](FlashAlg64&, TestFlashAlg& f) { return f.ProgramBlock(1); }, 98, kAlg, 0},
      {"FlashAlg ProtectBlock", [](FlashAlg64&, TestFlashAlg& f) { return f.ProtectBlock(1); }, 106, kAlg, 0},
      // FlashAlg64, through its KSAlgorithm view where the host calls it.
      {"PowerUp", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<KSAlgorithm&>(a).PowerUp(); }, 27, kAlg64, 0},
      {"PowerDown", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<KSAlgorithm&>(a).PowerDown(); }, 33, kAlg64, 0},
      {"IDCheck", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).IDCheck(); }, 39, kAlg64, 0},
      {"BlankCheck", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).BlankCheck(); }, 46, kAlg64, 2},
      {"Erase", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Erase(); }, 53, kAlg64, 2},
      {"Program()", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Program(); }, 61, kAlg, 2},
      {"Protect", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Protect(); }, 67, kAlg64, 2},
      {"Verify()", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Verify(); }, 75, kAlg, 2},
      {"Read()", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Read(); }, 82, kAlg, 2},
      {"Function1", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Function1(nullptr, 0); }, 133, kAlg64, 0},
      {"Function2", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Function2(nullptr, 0); }, 142, kAlg64, 0},
      {"Function3", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Function3(nullptr, 0); }, 151, kAlg64, 0},
      {"Op1", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Op1(nullptr, 0); }, 160, kAlg64, 0},
      {"Op2", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Op2(nullptr, 0); }, 169, kAlg64, 0},
      {"Op3", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).Op3(nullptr, 0); }, 178, kAlg64, 0},
      {"EraseBlock", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).EraseBlock(0); }, 108, kAlg64, 0},
      {"ProgramBlock", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).ProgramBlock(0); }, 116, kAlg64, 0},
      {"ProtectBlock", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<FlashAlg&>(a).ProtectBlock(0); }, 124, kAlg64, 0},
      // The image-paging table.
      {"Program(window)", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<AlgImagePaging&>(a).Program(window); }, 60, kAlg64, 2},
      {"Verify(window)", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<AlgImagePaging&>(a).Verify(window); }, 74, kAlg64, 2},
      {"VerifySecProt", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<AlgImagePaging&>(a).VerifySecProt(); }, 90, kAlg64, 2},
      {"Read(window)", [](FlashAlg64& a, TestFlashAlg&) { return static_cast<AlgImagePaging&>(a).Read(window); }, 81, kAlg64, 2},
      {"ReadSecProt", [](FlashAlg64& a, TestFlashAlg&) { return a.ReadSecProt(); }, 96, kAlg64, 2},
  };
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. Unlike a fixture
// that registers the host during set-up, it leaves that to ProgApiPtrSet in each test.
struct Algorithms : ProgrammerFixture {};

TEST_F(Algorithms, EveryDefaultReportsNotImplementedWithItsLineAndFile) {
  int destroyed = 0;
  HeapAlgorithm alg64(AlgorithmTypes::ALGO_PAGED, &destroyed);
  TestFlashAlg alg;
  // Both objects need the host before the loop: without it a default would return instead of
  // throwing, and each case would fail at ADD_FAILURE.
  alg64.ProgApiPtrSet(&api);
  alg.ProgApiPtrSet(&api);
  for (const DefaultCase& c : defaults()) {
    try {
      c.call(alg64, alg);
      // Reached only if the default came back without throwing. The failure is not fatal, so the
      // remaining cases still run and are named too.
      ADD_FAILURE() << c.name << " returned";
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.report.code, 33u) << c.name;
      EXPECT_EQ(e.report.line, c.line) << c.name;
      EXPECT_EQ(e.report.file, c.file) << c.name;
      EXPECT_FALSE(e.report.hasMessage) << c.name;
    }
  }
}

// Same table, but no host is registered, so nothing throws and the return value can be compared
// with the declared one.
TEST(AlgorithmsWithoutHost, DefaultsReturnTheirDeclaredResult) {
  ose::reset();
  host::Loader::resetModuleServices();
  int destroyed = 0;
  HeapAlgorithm alg64(AlgorithmTypes::ALGO_PAGED, &destroyed);
  TestFlashAlg alg;
  // Drops the text the two constructors wrote; otherwise it would stand in front of the first
  // case's line and the exact comparison would fail.
  ose::debug_take();
  for (const DefaultCase& c : defaults()) {
    EXPECT_EQ(c.call(alg64, alg), c.declared) << c.name;
    EXPECT_EQ(ose::debug_take(), std::string("Error at ") + c.file + " line " + std::to_string(c.line) + "\n")
        << c.name;
  }
}

TEST(ImagePaging, IsSupportedOnlyForImagePaging) {
  int destroyed = 0;
  HeapAlgorithm alg(AlgorithmTypes::ALGO_PAGED, &destroyed);
  AlgImagePaging& paging = alg;
  // Starts as a non-null pointer so that the checks below can see IsSupported set it to null when
  // it refuses a query.
  void* out = &destroyed;
  EXPECT_FALSE(paging.IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), &out));
  EXPECT_EQ(out, nullptr);
  out = &destroyed;
  EXPECT_FALSE(paging.IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, &out));
  EXPECT_EQ(out, nullptr);
  // The supported query is asked with a null result pointer, so the answer must come from the
  // return value without writing through that pointer.
  EXPECT_TRUE(paging.IsSupported(AlgorithmTypes::ALG_QUERY_IMAGE_PAGING, nullptr));
}

TEST_F(Algorithms, PoolObjectIsDestroyedAndItsElementReleased) {
  int destroyed = 0;
  PoolAlgorithm* alg = PoolAlgorithm::create(&destroyed);
  ASSERT_NE(alg, nullptr);
  // Destruction goes through the root view, as a caller that knows only KSAlgorithm would do it.
  KSAlgorithm* view = alg;
  EXPECT_EQ(view->AlgoTypeGet(), AlgorithmTypes::ALGO_PAGED);
  EXPECT_EQ(view->m_algo_type, 0x80000005u);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
  ose::debug_take();
  KSAlgorithm::AlgorithmDestruct(view);
  // The destructor has run once and the pool count has gone from 1 to 0: for a pool object,
  // destroying and releasing are separate steps, and the storage must not go to operator delete.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  EXPECT_EQ(ose::debug_take(), "KSAlg Destruct: manual delete from LM_Phapi buffer\n");
}

// For the heap table, AlgorithmDestruct deletes the four paged types and leaves the object alone
// for ALGO_FLASH and for the unlisted value 7. The own-destructor types get a call to OwnDestruct
// instead.
TEST(AlgorithmDestruct, ByAlgorithmType) {
  struct Case {
    AlgorithmTypes::ALGO_TYPE_E type;
    bool deleted;
  };
  const Case heap[] = {{AlgorithmTypes::ALGO_PAGED, true},
                       {AlgorithmTypes::ALGO_PAGED_HEAP, true},
                       {AlgorithmTypes::ALGO_PAGED_8, true},
                       {AlgorithmTypes::ALGO_PAGED_9, true},
                       {AlgorithmTypes::ALGO_FLASH, false},
                       {static_cast<AlgorithmTypes::ALGO_TYPE_E>(7), false}};
  for (const Case& c : heap) {
    int destroyed = 0;
    auto* alg = new HeapAlgorithm(c.type, &destroyed);
    KSAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(destroyed, c.deleted ? 1 : 0) << "type " << c.type;
    // Where AlgorithmDestruct left the object alive, the test still owns it. This must follow the
    // check above, since the delete itself raises the counter.
    if (!c.deleted) delete alg;
  }
  for (auto type : {AlgorithmTypes::ALGO_OWNDTOR_3, AlgorithmTypes::ALGO_OWNDTOR_4}) {
    // A stack object: if AlgorithmDestruct deleted it as well as calling OwnDestruct, the test
    // would free memory that never came from the heap.
    OwnDtorAlgorithm own(type);
    KSAlgorithm::AlgorithmDestruct(&own);
    EXPECT_EQ(own.ownFlags, 2);
  }
  // Nothing to compare here; the call passes by returning from a null pointer.
  KSAlgorithm::AlgorithmDestruct(nullptr);
}

TEST_F(Algorithms, ApiType1IsKeptButNotRegistered) {
  DEVPARMS parms{};
  // Derives straight from KSAlgorithm so that the API type stays PROG_API_BASIC. The API pointer
  // is then kept in the object, but LM_Phapi::m_flashapi_p stays null.
  struct Plain final : KSAlgorithm {
    explicit Plain(DEVPARMS* p) : KSAlgorithm(p, nullptr) {}
  } plain(&parms);
  EXPECT_EQ(plain.AlgoTypeGet(), AlgorithmTypes::ALGO_PLAIN);
  EXPECT_EQ(plain.APITypeGet(), PROG_API_BASIC);
  plain.ProgApiPtrSet(&api);
  EXPECT_EQ(plain.m_progapi_p, &api);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
}

using ProgApiPtrSetOnUnknownBoard = testing_support::UnknownBoardFixture;

TEST_F(ProgApiPtrSetOnUnknownBoard, KeepsTheApiWhenRegistrationFails) {
  TestFlashAlg alg;
  // Registration throws because the board is not recognised, yet both pointers below are set. They
  // must therefore be stored before registration is tried.
  EXPECT_THROW(alg.ProgApiPtrSet(&api), host::HostError);
  EXPECT_EQ(alg.m_flash_api_p, &api);
  EXPECT_EQ(alg.m_progapi_p, &api);
  EXPECT_THROW(alg.Erase(), host::HostError);  // later reports reach the host
  EXPECT_EQ(api.errors().back().line, 54);
}

TEST_F(Algorithms, InitializeTakesTheHostsAddresses) {
  TestFlashAlg alg;
  ose::debug_take();
  // Without an API pointer, Initialize() leaves the address at 0 and prints nothing. The
  // constructor's own line was drained just before.
  alg.Initialize();
  EXPECT_EQ(alg.m_base_addr1, 0u);
  EXPECT_EQ(ose::debug_take(), "");

  alg.ProgApiPtrSet(&api);
  alg.Initialize();
  const uintptr_t b = api.BaseAddrGet(), g = api.GangSktBaseAddrGet();
  // Lists the three base and gang pairs alternately, so the expected row is the host's two
  // addresses repeated three times.
  const uintptr_t words[] = {alg.m_base_addr1, alg.m_gang_addr1, alg.m_base_addr2,
                             alg.m_gang_addr2, alg.m_base_addr3, alg.m_gang_addr3};
  const uintptr_t expected[] = {b, g, b, g, b, g};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], expected[i]) << i;
  EXPECT_EQ(alg.m_cmp_data_reg, api.CompareDataAddrGet());
  EXPECT_EQ(alg.m_cmp_mask_reg, api.CompareMaskAddrGet());
  EXPECT_EQ(ose::debug_take(), "KSAlgorithm Initialized\n");
}

TEST_F(Algorithms, RootPowerUpAndDownSetTheRecordsSupplies) {
  DEVPARMS parms{};
  parms.supply1 = 330;
  parms.supply2 = 800;
  parms.supply3 = 300;
  parms.num_sectors = 4096;
  // Calls KSAlgorithm's versions by qualified name. A plain PowerUp() would reach FlashAlg's
  // default, which raises a report instead of setting supplies.
  struct Root final : FlashAlg {
    explicit Root(DEVPARMS* p) : FlashAlg(p, nullptr, nullptr) {}
    int RootPowerUp() { return KSAlgorithm::PowerUp(); }
    int RootPowerDown() { return KSAlgorithm::PowerDown(); }
  } alg(&parms);
  alg.ProgApiPtrSet(&api);
  EXPECT_EQ(alg.GetNumSectors(), 4096u);
  EXPECT_EQ(alg.RootPowerUp(), 0);
  EXPECT_EQ(alg.RootPowerDown(), 0);
  // Rows hold kind, a and b. Power-up sets supplies 1, 2 and 3 to 330, 800 and 300 from the
  // record; power-down sets them to 0 in the same order, not in reverse.
  const u32 expected[][3] = {{host::HwCall::Supply1, 330, 1}, {host::HwCall::Supply2, 800, 1},
                             {host::HwCall::Supply3, 300, 1}, {host::HwCall::Supply1, 0, 1},
                             {host::HwCall::Supply2, 0, 1},   {host::HwCall::Supply3, 0, 1}};
  // Fatal on a mismatch because the loop below indexes six entries. It also shows that registering
  // the host made no recorded hardware calls.
  ASSERT_EQ(api.hardwareCalls().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(api.hardwareCalls()[i].kind, expected[i][0]);
    EXPECT_EQ(api.hardwareCalls()[i].a, expected[i][1]);
    EXPECT_EQ(api.hardwareCalls()[i].b, expected[i][2]);
  }
}

TEST(Constructors, SetTypesAndSayHello) {
  ose::reset();
  DEVPARMS parms{};
  DEVPINS pins{};
  DEVSECTORS sectors{};
  struct Flash final : FlashAlg {
    Flash(DEVPARMS* p, DEVPINS* q, DEVSECTORS* s) : FlashAlg(p, q, s) {}
  } alg(&parms, &pins, &sectors);
  // The whole text is compared, so the FlashAlg constructor must not add a line of its own to
  // KSAlgorithm's.
  EXPECT_EQ(ose::debug_take(), "KSAlgorithm Constructed\n");
  EXPECT_EQ(alg.AlgoTypeGet(), AlgorithmTypes::ALGO_FLASH);
  EXPECT_EQ(alg.APITypeGet(), PROG_API_FLASH);
  EXPECT_EQ(alg.GetDevParms(), &parms);
  EXPECT_EQ(alg.GetDevPins(), &pins);
  EXPECT_EQ(alg.GetDevSectors(), &sectors);
  EXPECT_EQ(alg.m_progapi_p, nullptr);
}

}  // namespace
