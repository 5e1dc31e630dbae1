// What the toolkit says a document is: the status of an opened PDF or XML
// invoice, what an import found, and the standard of a valid invoice. The
// values are part of the module's interface and never change.
#pragma once

#include <cstdint>

namespace sx {

enum EInvoice_einv_status : uint32_t {
    einv_status_unknown = 0,
    einv_status_not_pdf = 1,
    einv_status_enc_pdf = 2,
    einv_status_not_pdfa = 3,
    einv_status_no_meta = 4,
    einv_status_err_meta = 5,
    einv_status_no_emb = 6,
    einv_status_err_emb = 7,
    einv_status_nonconform = 8,
    einv_status_autogen = 9,
    einv_status_not_xml = 10,
    einv_status_err_xml_ns = 11,
    einv_status_err_xml_root = 12,
    einv_status_err_unk_prof = 13,
    einv_status_err_xml_inv = 14,
    einv_status_ubl_syntax = 15,
    einv_status_valid = 100,
};

enum EInvoice_einv_imp_stat : uint32_t {
    einv_imp_stat_not_xml = 0,
    einv_imp_stat_std_cii = 4,
    einv_imp_stat_std_ubl = 5,
    einv_imp_stat_cii_order = 7,
};

enum EInvoice_einv_standard : uint32_t {
    einv_standard_unknown = 0,
    einv_standard_zugferd = 1,
    einv_standard_zugferd20 = 2,
    einv_standard_zugferd21 = 3,
    einv_standard_zugferd22 = 3,
    einv_standard_facturx = 3,
    einv_standard_xrechnung = 4,
    einv_standard_en16931 = 5,
    einv_standard_xrechnung20 = 6,
    einv_standard_xrechnung21 = 7,
    einv_standard_xrechnung22 = 8,
    einv_standard_xrechnung23 = 9,
    einv_standard_xrechnung30 = 10,
    einv_standard_cii_family = 50,
    einv_standard_ubl_xr = 54,
    einv_standard_ubl_xr20 = 56,
    einv_standard_ubl_xr21 = 57,
    einv_standard_ubl_xr22 = 58,
    einv_standard_ubl_xr23 = 59,
    einv_standard_ubl_xr30 = 60,
    einv_standard_ubl_bis30 = 70,
    einv_standard_ubl_family = 80,
};

}  // namespace sx
