// Inputs that once took the checker's stack, memory or time; made at run
// time for tests, benchmarks and fuzz seeds, never stored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qdxtest {

struct NamedInput {
    std::string name;
    std::string bytes;
};

// XRechnung invoices (CII) with one very long value each: the seller's VAT
// identifier ("DE" and 40,000 letters), the seller's e-mail address and a
// discount line of the payment terms ("#SKONTO#TAGE=" and 60,000 digits).
std::vector<NamedInput> LongValueInvoices();

// The same invoices embedded in hybrid PDFs (Factur-X, XRECHNUNG level).
std::vector<NamedInput> LongValueHybridPdfs();

// A PDF whose catalog holds an array of `bytes` bytes of small integers: no
// compression, but gigabytes of parsed objects.
std::string DenseArrayPdf(size_t bytes);

// An XML document of `elements` elements with `attributes` attributes each.
std::string ManyAttributesXml(size_t attributes, size_t elements = 1);

}  // namespace qdxtest
