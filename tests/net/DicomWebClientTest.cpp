#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "DicomWebClient.h"
#include "FakeHttpServer.h"
#include "TempFolder.h"
#include "TestData.h"

namespace {

using Series = CDicomWebClient::Series;

// The message the call throws, or "" when it does not.
template <typename Call>
std::string Failure(Call&& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// Sets an environment variable for one test, and unsets it after.
class CEnvironment {
public:
    CEnvironment(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    ~CEnvironment() { unsetenv(m_name); }

private:
    const char* m_name;
};

CDicomWebClient::Settings Quick() {
    CDicomWebClient::Settings settings;
    settings.timeoutSeconds = 1;
    return settings;
}

std::string FileText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path.string());
    return std::string(bytes.begin(), bytes.end());
}

const char* const kStudies = R"([
  {"00100010": {"vr": "PN", "Value": [{"Alphabetic": "DOE^JANE"}]},
   "00100020": {"vr": "LO", "Value": ["P-1"]},
   "00080020": {"vr": "DA", "Value": ["20240102"]},
   "0020000D": {"vr": "UI", "Value": ["1.2.3"]},
   "00080061": {"vr": "CS", "Value": ["MR", "SEG"]},
   "00201208": {"vr": "IS", "Value": [42]}},
  {"0020000D": {"vr": "UI", "Value": ["1.2.4"]}, "00201208": {"vr": "IS", "Value": ["7"]}}
])";

// Series without their study's fields, as an archive may answer.
const char* const kSeries = R"([
  {"0020000D": {"vr": "UI", "Value": ["1.2.3"]},
   "0020000E": {"vr": "UI", "Value": ["1.2.3.1"]},
   "00200011": {"vr": "IS", "Value": [5]},
   "0008103E": {"vr": "LO", "Value": ["cine sax"]},
   "00080060": {"vr": "CS", "Value": ["MR"]},
   "00201209": {"vr": "IS", "Value": [30]}},
  {"0020000E": {"vr": "UI", "Value": ["1.2.3.2"]}, "00201209": {"vr": "IS", "Value": [-3]}}
])";

std::string JsonAnswer(const std::string& json) {
    return CFakeHttpServer::Response(200, "OK", "application/dicom+json", json);
}

TEST(DicomWebClientTest, StudySearchReadsTheDicomJsonModel) {
    CFakeHttpServer server;
    server.Route("/dicom-web/studies", JsonAnswer(kStudies));
    const CDicomWebClient client(server.BaseUrl() + "/");
    CDicomWebClient::Query query;
    query.patientName = "DOE^J*";
    query.patientId = "P&1";
    query.studyDateFrom = "20240101";
    query.modality = "MR";
    const std::vector<Series> studies = client.SearchStudies(query);
    ASSERT_EQ(studies.size(), 2u);
    EXPECT_EQ(studies[0].patientName, "DOE^JANE");
    EXPECT_EQ(studies[0].patientId, "P-1");
    EXPECT_EQ(studies[0].studyDate, "20240102");
    EXPECT_EQ(studies[0].studyUid, "1.2.3");
    EXPECT_EQ(studies[0].modality, "MR\\SEG");
    EXPECT_EQ(studies[0].images, 42);
    EXPECT_EQ(studies[1].images, 7);
    EXPECT_EQ(studies[1].patientName, "");

    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string& request = server.Requests()[0];
    EXPECT_EQ(request.substr(0, request.find(' ', 4)),
              "GET /dicom-web/studies?PatientName=DOE%5EJ*&PatientID=P%261&StudyDate=20240101-"
              "&ModalitiesInStudy=MR&includefield=00100010&includefield=00100020&includefield=00080020"
              "&includefield=00080061&includefield=00201208");
    EXPECT_NE(request.find("Accept: application/dicom+json"), std::string::npos);
    EXPECT_EQ(request.find("Authorization"), std::string::npos);
    // A trial asks for one study.
    client.Verify();
    EXPECT_EQ(server.Requests().at(1).rfind("GET /dicom-web/studies?limit=1 ", 0), 0u);
}

TEST(DicomWebClientTest, SeriesSearchFillsInTheStudyFields) {
    CFakeHttpServer server;
    server.Route("/dicom-web/studies/1.2.3/series", JsonAnswer(kSeries));
    server.Route("/dicom-web/studies", JsonAnswer(kStudies));
    const CDicomWebClient client(server.BaseUrl());
    CDicomWebClient::Query query;
    query.studyUid = "1.2.3";
    query.studyDateFrom = query.studyDateTo = "20240102";
    const std::vector<Series> series = client.SearchSeries(query);
    ASSERT_EQ(series.size(), 2u);
    for (const Series& one : series) {
        EXPECT_EQ(one.studyUid, "1.2.3");
        EXPECT_EQ(one.patientName, "DOE^JANE");
        EXPECT_EQ(one.studyDate, "20240102");
    }
    EXPECT_EQ(series[0].seriesUid, "1.2.3.1");
    EXPECT_EQ(series[0].seriesNumber, "5");
    EXPECT_EQ(series[0].seriesDescription, "cine sax");
    EXPECT_EQ(series[0].modality, "MR");
    EXPECT_EQ(series[0].images, 30);
    EXPECT_EQ(series[1].images, -1);
    // One series search, then one study search for both series' study.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_NE(server.Requests()[0].find("GET /dicom-web/studies/1.2.3/series?StudyDate=20240102&"),
              std::string::npos);
    EXPECT_NE(server.Requests()[1].find("GET /dicom-web/studies?StudyInstanceUID=1.2.3&"), std::string::npos);

    // Without a study, every series of the archive is searched.
    CFakeHttpServer all;
    all.Route("/dicom-web/series", JsonAnswer("[]"));
    query = {};
    query.modality = "CT";
    EXPECT_TRUE(CDicomWebClient(all.BaseUrl()).SearchSeries(query).empty());
    EXPECT_NE(all.Requests()[0].find("GET /dicom-web/series?Modality=CT&"), std::string::npos);
}

TEST(DicomWebClientTest, SearchFaultsNameTheServerAndTheStep) {
    struct Case {
        std::string answer;
        std::string error;  // empty: an empty list
    };
    const std::vector<Case> cases = {
        {JsonAnswer("[]"), ""},
        {CFakeHttpServer::Response(204, "No Content", "", ""), ""},
        {CFakeHttpServer::Response(500, "Internal Server Error", "text/plain", "oops"),
         "the server answered 500 Internal Server Error"},
        {CFakeHttpServer::Response(401, "Unauthorized", "", ""), "the server answered 401 Unauthorized"},
        {JsonAnswer("[{\"0020000D\": "), "the answer is not JSON"},
        {JsonAnswer("{}"), "not a JSON array"},
        {JsonAnswer("[1]"), "other than datasets"},
        {CFakeHttpServer::Response(200, "OK", "text/html", "<html>"), "the answer is text/html"},
        {CFakeHttpServer::Response(200, "OK", "application/dicom+json", "[{}, {}]", 500),
         "the connection failed"},
        {"", "no answer within 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 40));
        CFakeHttpServer server;
        server.Route("/", c.answer);
        const CDicomWebClient client(server.BaseUrl(), Quick());
        std::vector<Series> found = {Series()};
        const std::string error = Failure([&] { found = client.SearchStudies({}); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(found.empty());
        } else {
            EXPECT_EQ(error.rfind(server.BaseUrl() + ": QIDO-RS search: ", 0), 0u) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // Nobody listening.
    std::string closedUrl;
    {
        CFakeHttpServer gone;
        closedUrl = gone.BaseUrl();
    }
    const std::string error = Failure([&] { CDicomWebClient(closedUrl, Quick()).SearchStudies({}); });
    EXPECT_EQ(error.rfind(closedUrl + ": QIDO-RS search: the connection failed", 0), 0u) << error;
}

TEST(DicomWebClientTest, BadFiltersAreRefusedBeforeAsking) {
    CFakeHttpServer server;
    const CDicomWebClient client(server.BaseUrl());
    CDicomWebClient::Query badUid, badDate, badSeries;
    badUid.studyUid = "1.2/../x";
    badDate.studyDateTo = "2024-01-01";
    badSeries.seriesUid = "1.2.3?x=1";
    EXPECT_NE(Failure([&] { client.SearchStudies(badUid); }).find("not a DICOM UID"), std::string::npos);
    EXPECT_NE(Failure([&] { client.SearchSeries(badDate); }).find("not YYYYMMDD"), std::string::npos);
    EXPECT_NE(Failure([&] { client.SearchSeries(badSeries); }).find("not a DICOM UID"), std::string::npos);
    TempFolder folder;
    EXPECT_NE(Failure([&] {
                  client.RetrieveSeries("1.2", "../1", folder.Path().string(), -1, {});
              }).find("WADO-RS retrieve: the series UID is not a DICOM UID"),
              std::string::npos);
    EXPECT_TRUE(server.Requests().empty());
}

class DicomWebRetrieveTest : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 3; ++i) m_images.push_back(CFakeHttpServer::DicomObject(i));
    }
    std::vector<std::string> m_images;
    TempFolder m_folder;
};

TEST_F(DicomWebRetrieveTest, SeriesArrivesAsOneFilePerObject) {
    CFakeHttpServer server;
    server.Route("/dicom-web/studies/1.2.3/series/1.2.3.1", CFakeHttpServer::Multipart(m_images));
    std::vector<std::pair<int, int>> progress;
    const int received =
        CDicomWebClient(server.BaseUrl())
            .RetrieveSeries("1.2.3", "1.2.3.1", m_folder.Path().string(), 3, [&](int got, int of) {
                progress.emplace_back(got, of);
                return true;
            });
    EXPECT_EQ(received, 3);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    ASSERT_EQ(FolderEntries(m_folder.Path()),
              (std::vector<std::string>{"00001.dcm", "00002.dcm", "00003.dcm"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FileText(m_folder.Path() / FolderEntries(m_folder.Path())[i]), m_images[i]);
    EXPECT_NE(server.Requests()[0].find("Accept: multipart/related; type=\"application/dicom\""),
              std::string::npos);

    // A whole study comes the same way.
    TempFolder studyFolder;
    server.Route("/dicom-web/studies/1.2.3", CFakeHttpServer::Multipart({m_images[0]}));
    EXPECT_EQ(CDicomWebClient(server.BaseUrl()).RetrieveStudy("1.2.3", studyFolder.Path().string(), -1, {}),
              1);
    EXPECT_EQ(server.Requests().at(1).rfind("GET /dicom-web/studies/1.2.3 ", 0), 0u);
    EXPECT_EQ(FileText(studyFolder.Path() / "00001.dcm"), m_images[0]);
}

TEST_F(DicomWebRetrieveTest, FaultsLeaveNoFileBehind) {
    const std::string good = CFakeHttpServer::Multipart(m_images);
    const std::string body = good.substr(good.find("\r\n\r\n") + 4);
    // An answer without a length, whose end is where the server closes.
    auto closedBody = [](const std::string& text) {
        return CFakeHttpServer::Response(200, "OK", "multipart/related; boundary=b0undary", text, -1);
    };
    struct Case {
        std::string name;
        std::string answer;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"wrong boundary",
         CFakeHttpServer::Multipart(m_images, "b0undary", "multipart/related; boundary=other"),
         "the answer does not open with its multipart boundary"},
        {"no boundary", CFakeHttpServer::Multipart(m_images, "b0undary", "multipart/related"),
         "names no boundary"},
        {"not multipart", CFakeHttpServer::Response(200, "OK", "application/dicom", m_images[0]),
         "the answer is application/dicom, not multipart/related"},
        {"no closing boundary", closedBody(body.substr(0, body.size() - 4)),
         "ends after part 3 without its closing boundary"},
        {"part cut short", CFakeHttpServer::Multipart({m_images[0], m_images[1].substr(0, 200)}),
         "object 2 is cut short"},
        {"not a DICOM part",
         closedBody("--b0undary\r\nContent-Type: text/html\n<b>\r\n\r\nx\r\n--b0undary--"),
         "object 1 is text/html?<b>, not application/dicom"},
        {"not DICOM", CFakeHttpServer::Multipart({m_images[0], std::string(500, 'x')}),
         "object 2 is not a DICOM file"},
        {"closed mid-body", good.substr(0, good.size() / 2), "the connection failed"},
        {"closed without length", closedBody(body.substr(0, 300)), "part 1 is cut short after"},
        {"server error", CFakeHttpServer::Response(500, "Internal Server Error", "", ""),
         "the server answered 500 Internal Server Error"},
        {"not found", CFakeHttpServer::Response(404, "Not Found", "", ""),
         "the server answered 404 Not Found"},
        {"no objects", CFakeHttpServer::Multipart({}), "holds no DICOM object"},
        {"silent", "", "no answer within 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeHttpServer server;
        server.Route("/", c.answer);
        const std::string error = Failure([&] {
            CDicomWebClient(server.BaseUrl(), Quick())
                .RetrieveSeries("1.2", "1.2.1", m_folder.Path().string(), -1, {});
        });
        EXPECT_EQ(error.rfind(server.BaseUrl() + ": WADO-RS retrieve: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(FolderEntries(m_folder.Path()).empty());
    }
}

TEST_F(DicomWebRetrieveTest, OnlyWhatItWroteIsRemoved) {
    CFakeHttpServer server;
    server.Route("/", CFakeHttpServer::Multipart(m_images));
    ASSERT_TRUE(WriteText(m_folder.File("keep.txt"), "mine"));
    auto retrieve = [&](const CDicomWebClient::Progress& progress) {
        return Failure([&] {
            CDicomWebClient(server.BaseUrl())
                .RetrieveSeries("1.2", "1.2.1", m_folder.Path().string(), 3, progress);
        });
    };
    EXPECT_EQ(retrieve([](int got, int) { return got < 2; }),
              server.BaseUrl() + ": WADO-RS retrieve: cancelled");
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"keep.txt"});
    // A name the folder holds stops the retrieve; the file stays as it was.
    ASSERT_TRUE(WriteText(m_folder.File("00002.dcm"), "mine too"));
    EXPECT_EQ(retrieve({}), server.BaseUrl() + ": WADO-RS retrieve: the folder already holds 00002.dcm");
    EXPECT_EQ(FolderEntries(m_folder.Path()), (std::vector<std::string>{"00002.dcm", "keep.txt"}));
    EXPECT_EQ(FileText(m_folder.Path() / "00002.dcm"), "mine too");
}

TEST(DicomWebClientTest, CredentialsComeFromTheSettingsOrTheEnvironment) {
    struct Case {
        std::string userInUrl;
        std::vector<std::pair<const char*, const char*>> environment;
        std::string authorization;                      // empty: none sent
        std::vector<std::string> typed = {"", "", ""};  // token, user, password
    };
    const std::vector<Case> cases = {
        {"", {}, ""},
        {"", {{"ORVANTA_DICOMWEB_TOKEN", "t0ken"}}, "Authorization: Bearer t0ken"},
        // "ann:secret" and "bob:pw"
        {"",
         {{"ORVANTA_DICOMWEB_USER", "ann"}, {"ORVANTA_DICOMWEB_PASSWORD", "secret"}},
         "Authorization: Basic YW5uOnNlY3JldA=="},
        {"bob@",
         {{"ORVANTA_DICOMWEB_USER", "ann"}, {"ORVANTA_DICOMWEB_PASSWORD", "pw"}},
         "Authorization: Basic Ym9iOnB3"},
        // What the user typed wins: "cy:typed".
        {"bob@",
         {{"ORVANTA_DICOMWEB_USER", "ann"}, {"ORVANTA_DICOMWEB_PASSWORD", "pw"}},
         "Authorization: Basic Y3k6dHlwZWQ=",
         {"", "cy", "typed"}},
        {"", {{"ORVANTA_DICOMWEB_TOKEN", "t0ken"}}, "Authorization: Bearer typed", {"typed", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authorization);
        std::vector<std::unique_ptr<CEnvironment>> environment;
        for (const auto& [name, value] : c.environment)
            environment.push_back(std::make_unique<CEnvironment>(name, value));
        CFakeHttpServer server;
        server.Route("/", JsonAnswer("[]"));
        std::string url = server.BaseUrl();
        url.insert(7, c.userInUrl);
        CDicomWebClient::Settings settings;
        settings.token = c.typed[0];
        settings.user = c.typed[1];
        settings.password = c.typed[2];
        const CDicomWebClient client(url, settings);
        EXPECT_EQ(client.ServerText(), server.BaseUrl());
        client.SearchStudies({});
        const std::string& request = server.Requests().at(0);
        const size_t at = request.find("Authorization");
        EXPECT_EQ(at == std::string::npos ? std::string() : request.substr(at, request.find("\r\n", at) - at),
                  c.authorization);
    }
}

TEST(DicomWebClientTest, UnsafeOrBrokenUrlsAreRefused) {
    CEnvironment user("ORVANTA_DICOMWEB_USER", "ann");
    struct Case {
        std::string url;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"http://ann:secret@127.0.0.1:1/dicom-web", "a password may not be given in the URL"},
        {"http://pacs.example/dicom-web",
         "pacs.example/dicom-web: connection: credentials are sent only over https"},
        {"ftp://pacs.example/dicom-web", "not an http:// or https:// URL"},
        {"pacs.example", "not an http:// or https:// URL"},
        {"https://pacs.example/dicom-web?x=1", "may not hold a query"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string error = Failure([&] { CDicomWebClient client(c.url); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
    // Over https, or to this machine, credentials may go.
    EXPECT_EQ(Failure([] { CDicomWebClient client("https://pacs.example/dicom-web"); }), "");
    EXPECT_EQ(Failure([] { CDicomWebClient client("http://localhost:8042/dicom-web"); }), "");
}

TEST(DicomWebClientTest, HttpsChecksTheServerCertificate) {
    CFakeHttpServer server(true);
    server.Route("/", JsonAnswer(kStudies));
    // Signed by an authority the system does not know: refused.
    const std::string error = Failure([&] { CDicomWebClient(server.BaseUrl(), Quick()).SearchStudies({}); });
    EXPECT_EQ(error.rfind(server.BaseUrl() + ": QIDO-RS search: the connection failed", 0), 0u) << error;
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // Trusted once its authority is named; the address must still match.
    CDicomWebClient::Settings trusting = Quick();
    trusting.caCertificatesFile = ORVANTA_NET_TEST_DATA "/ca.pem";
    EXPECT_EQ(CDicomWebClient(server.BaseUrl(), trusting).SearchStudies({}).size(), 2u);
    std::string byName = server.BaseUrl();
    byName.replace(byName.find("127.0.0.1"), 9, "127.0.0.2");
    EXPECT_NE(Failure([&] { CDicomWebClient(byName, trusting).SearchStudies({}); }), "");
    trusting.caCertificatesFile = ORVANTA_NET_TEST_DATA "/server.key";
    EXPECT_NE(Failure([&] { CDicomWebClient(server.BaseUrl(), trusting); }).find("no PEM certificate"),
              std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
