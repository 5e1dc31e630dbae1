// Without the toolkit module every check takes its error path.
#include "Std.h"
#include "TestSupport.h"
#include "uSoftXpansion.h"

#include <gtest/gtest.h>

using namespace qdx;
using namespace qdxtest;

// Checks that initialising the toolkit module from an empty folder throws ERunError with a fixed
// message and leaves the working directory unchanged. It then checks that a Checker without the
// module turns an XML check into result 3 and a PDF check into result 5. In both cases the status
// text names the file and the error.
TEST(EInvoiceUnbound, MissingModuleIsReportedAndChecksFail) {
    TempDir empty;
    const auto before = fs::current_path();
    try {
        einv::InitPdfXpansion(empty.path());
        FAIL() << "no error";
    } catch (const ERunError& e) {
        EXPECT_STREQ(e.what(), "Programmfehler;\rsoftXpansion not loaded.");
    }
    EXPECT_EQ(fs::current_path(), before);

    einv::Checker checker;
    WriteFile(empty / "r.xml", "<x/>");
    EXPECT_EQ(einv::Number(checker.CheckXmlInvoice((empty / "r.xml").string())), 3);
    EXPECT_EQ(checker.InvoiceStatusText,
              "Fehler bei " + (empty / "r.xml").string() + ": ERunError, Programmfehler;\rsoftXpansion not loaded.");
    EXPECT_EQ(einv::Number(checker.CheckEInvoice((empty / "r.pdf").string())), 5);
    EXPECT_EQ(checker.InvoiceStatusText.rfind("Fehler bei " + (empty / "r.pdf").string() + ": ERunError, ", 0), 0u);
}
