// RenderFile and AddSourceFilter: source choice from the registry and the
// partial-render results.
#include "GraphFixture.h"

#include <stdio.h>

namespace dshowtest {
namespace {

// Runs the graph's RenderFile and AddSourceFilter against test filters registered beforehand. A
// test registers its filters, writes a scratch file, then checks both the HRESULT and how many
// filters the graph holds. The extension or the check bytes lead to a source, and each output pin
// of that source then needs a renderer, directly or through a transform.
const RegMediaType kVideo{MEDIATYPE_Video, SUBTYPE_TestA};
const RegMediaType kAudio{MEDIATYPE_Audio, SUBTYPE_TestAudio};
const RegMediaType kData{MEDIATYPE_TestData, GUID_NULL};

// Copies char by char without decoding UTF-8, so the result is right for ASCII paths only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A scratch file in the build tree; its content is a few check bytes.
std::u16string MakeFile(const char* pszName, const char* pszContent) {
    std::string path = std::string(POMREL_TEST_DATA_DIR) + "/" + pszName;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fputs(pszContent, f);
        fclose(f);
    }
    return Widen(path);
}

class RenderFileTest : public GraphTest {
  protected:
    // A source taking *.pmt files with one output pin per type.
    void RegisterSource(const std::vector<RegMediaType>& outputs) {
        pomrel::FilterRegistration r = Registration(SourceDesc(outputs), u"Test Source", MERIT_UNLIKELY);
        r.extensions = {u".pmt"};
        Register(r);
    }
    void RegisterRenderers(bool bVideo, bool bAudio) {
        if (bVideo) Register(Registration(RendererDesc(20, kVideo), u"Video Renderer", MERIT_NORMAL));
        if (bAudio) Register(Registration(RendererDesc(21, kAudio), u"Audio Renderer", MERIT_NORMAL));
    }
};

struct RenderCase {
    const char* name;
    std::vector<RegMediaType> outputs;
    bool bVideoRenderer;
    bool bAudioRenderer;
    // Compared exactly: the VFW_S_ codes for a partial render also pass SUCCEEDED, which could not
    // tell the cases apart.
    HRESULT hrExpected;
    size_t cFilters;  // in the graph afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in RenderCase's namespace;
// otherwise a failing case is printed as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderResultTest : public RenderFileTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderResultTest, ReportsWhatCouldNotBeRendered) {
    const RenderCase& c = GetParam();
    RegisterSource(c.outputs);
    RegisterRenderers(c.bVideoRenderer, c.bAudioRenderer);
    std::u16string file = MakeFile("dshow_render.pmt", "anything");
    EXPECT_EQ(c.hrExpected, m_pGraph->RenderFile(file.c_str(), nullptr));
    EXPECT_EQ(c.cFilters, FilterCount());
}

// The count is the source plus each renderer that was connected: 1 + 2 = 3 for Everything, 1 + 1 =
// 2 with one renderer missing. OtherStreamLeft also has 3, since kData has no renderer and adds no
// filter. When nothing renders, the source is taken out again, hence 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderResultTest,
    ::testing::Values(
        RenderCase{"Everything", {kVideo, kAudio}, true, true, S_OK, 3},
        RenderCase{"NoAudioRenderer", {kVideo, kAudio}, true, false, VFW_S_AUDIO_NOT_RENDERED, 2},
        RenderCase{"NoVideoRenderer", {kVideo, kAudio}, false, true, VFW_S_VIDEO_NOT_RENDERED, 2},
        RenderCase{"OtherStreamLeft", {kVideo, kAudio, kData}, true, true, VFW_S_PARTIAL_RENDER, 3},
        RenderCase{"NothingRendered", {kVideo, kAudio}, false, false, VFW_E_CANNOT_RENDER, 0}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST_F(RenderFileTest, RenderFileGoesThroughARegistryTransform) {
    RegisterSource({RegMediaType{MEDIATYPE_Video, SUBTYPE_TestX}});
    // The renderer takes only SUBTYPE_TestA, so the source's SUBTYPE_TestX must pass through this
    // filter; source, decoder and renderer make the 3 filters.
    Register(Registration(TransformDesc(22, RegMediaType{MEDIATYPE_Video, SUBTYPE_TestX}, kVideo), u"Decoder",
                          MERIT_NORMAL));
    RegisterRenderers(true, false);
    std::u16string file = MakeFile("dshow_decode.pmt", "anything");
    EXPECT_EQ(S_OK, m_pGraph->RenderFile(file.c_str(), nullptr));
    EXPECT_EQ(3u, FilterCount());
}

TEST_F(RenderFileTest, SourceChoiceAndItsFailures) {
    // Check bytes pick a source for a file whose extension nobody claims.
    FilterDesc desc = SourceDesc({kVideo});
    desc.clsid = TestClsid(23);
    pomrel::FilterRegistration r = Registration(desc, u"Bytes Source", MERIT_UNLIKELY);
    pomrel::RegCheckPattern pattern;
    pattern.bytes.push_back(pomrel::RegCheckBytes{0, {0xFF, 0xFF, 0xFF, 0xFF}, {'P', 'M', 'T', 'X'}});
    // A negative offset counts from the end of the file: in the 10 bytes of "PMTX....!!", -2 is
    // byte 8. With no mask given, the bytes are compared whole.
    pattern.bytes.push_back(pomrel::RegCheckBytes{-2, {}, {'!', '!'}});
    r.checkBytes.push_back(pattern);
    Register(r);
    RegisterRenderers(true, false);

    IBaseFilter* pSource = nullptr;
    std::u16string matching = MakeFile("dshow_bytes.bin", "PMTX....!!");
    ASSERT_EQ(S_OK, m_pGraph->AddSourceFilter(matching.c_str(), u"Src", &pSource));
    CLSID clsid;
    pSource->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualGUID(TestClsid(23), clsid));
    pSource->Release();

    // The first check still matches, but "!?" fails the second; every check of a pattern must
    // hold.
    std::u16string other = MakeFile("dshow_other.bin", "PMTX....!?");
    EXPECT_EQ(VFW_E_UNKNOWN_FILE_TYPE, m_pGraph->RenderFile(other.c_str(), nullptr));
    std::u16string missing = Widen(std::string(POMREL_TEST_DATA_DIR) + "/dshow_missing.pmt");
    EXPECT_TRUE(FAILED(m_pGraph->RenderFile(missing.c_str(), nullptr)));
    // The file is the one accepted above, so only the non-null playlist argument can cause the
    // refusal.
    EXPECT_EQ(E_INVALIDARG, m_pGraph->RenderFile(matching.c_str(), u"playlist"));
    // The source from AddSourceFilter is still there after the test's own Release, and the failed
    // renders left nothing behind.
    EXPECT_EQ(1u, FilterCount());
}

TEST_F(RenderFileTest, ASourceThatCannotBeCreatedIsReported) {
    pomrel::FilterRegistration r = Registration(SourceDesc({kVideo}), u"Broken Source", MERIT_UNLIKELY);
    r.extensions = {u".pmt"};
    // The factory's E_OUTOFMEMORY does not reach the caller: RenderFile reports its own code for a
    // source that cannot be loaded.
    r.factory = [](IBaseFilter** pp) {
        *pp = nullptr;
        return E_OUTOFMEMORY;
    };
    Register(r);
    std::u16string file = MakeFile("dshow_broken.pmt", "anything");
    EXPECT_EQ(VFW_E_CANNOT_LOAD_SOURCE_FILTER, m_pGraph->RenderFile(file.c_str(), nullptr));
    EXPECT_EQ(0u, FilterCount());
}

}  // namespace
}  // namespace dshowtest
