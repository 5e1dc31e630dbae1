#!/usr/bin/python3
"""render_coverage.py --build DIR --shared DIR --work DIR [--corpus shared,hybrids,mutants] [--count N] [--list]

How much of an invoice its rendering shows, side by side with the official XRechnung visualisation.

For every invoice of the corpora, the business-term values it carries are taken from the official
intermediate form (the stylesheets behind ../shared/oracle/visualization/business-terms, run in one JVM
per syntax instead of one per file; same values). Each value is looked for in
  - ours:     the text of `einvoice-check --render` (pdftotext in reading order, or with -layout);
  - official: the text of the official HTML visualisation (xrechnung-html.xsl on the same intermediate form);
allowing German number forms (1.234,50 for 1234.5; 2,00 for 2) and date forms (13.04.2018, 13.4.2018 for
2018-04-13 or 20180413). A code value (units, countries, currencies, payment means, VAT categories, exemption
reasons, allowance and charge reasons, document types, note subjects, tax point date codes) counts as shown
when the code or its German name is there, and as shown with its meaning when its German name from the
shipped code list data (lib/softXpansion/codes/codenames-de.tsv) is there; codes outside the official lists
have no meaning and are counted apart. Attachments (BT-125) count as shown when their file name is there.

Corpora: shared = the XML examples under ../shared/einvoice/examples; hybrids = the XML inside the shared
hybrid PDFs; mutants = bench/differential/mutate.py's corpus (seeded from both); own = bench/render_corpus.py's
corpus (every shared example with regions, many attachments, long texts, non-IBAN accounts, several payment
terms, line object ids, classifications; --corpus own or shared,hybrids,mutants,own).
"""
import argparse
import collections
import html as htmllib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor

SAXON = '/usr/share/java/Saxon-HE.jar'
XR = 'urn:ce.eu:en16931:2017:xoev-de:kosit:standard:xrechnung-1'
CODE_LISTS = {
    'BT-3': '1001', 'BT-5': 'ISO4217', 'BT-6': 'ISO4217', 'BT-8': '2005', 'BT-21': '4451',
    'BT-40': 'ISO3166', 'BT-55': 'ISO3166', 'BT-69': 'ISO3166', 'BT-80': 'ISO3166', 'BT-159': 'ISO3166',
    'BT-81': '4461', 'BT-95': '5305', 'BT-102': '5305', 'BT-118': '5305', 'BT-151': '5305',
    'BT-98': '5189', 'BT-140': '5189', 'BT-105': '7161', 'BT-145': '7161', 'BT-121': 'VATEX',
    'BT-130': 'REC20', 'BT-150': 'REC20',
}
NUMBER = re.compile(r'^[+-]?(\d+\.?\d*|\.\d+)$')


def kind_of(path):
    data = open(path, 'rb').read(200000).decode('utf-8', 'replace')
    data = re.sub(r'(?s)<!--.*?-->', '', data)[:4000]
    if 'CrossIndustryInvoice' in data:
        return 'cii'
    if 'CreditNote' in data:
        return 'cn'
    if 'Invoice' in data:
        return 'inv'
    return None   # ZUGFeRD 1.0 and other documents: no official intermediate form


XSL = {'cii': 'cii-xr.xsl', 'inv': 'ubl-invoice-xr.xsl', 'cn': 'ubl-creditnote-xr.xsl'}


def saxon(source, xsl, out):
    return subprocess.run(['java', '-Xss8m', '-cp', SAXON, 'net.sf.saxon.Transform', f'-s:{source}', f'-xsl:{xsl}',
                           f'-o:{out}'], capture_output=True, text=True)


def transform_dir(src, xsl, out, names=None):
    """Saxon over a folder (one JVM). A file the stylesheet fails on ends Saxon's run over the folder: the files
    left without output are done again in halves, down to single files, whose failures are skipped."""
    os.makedirs(out, exist_ok=True)
    failed = out + '.failed'   # files the stylesheet fails on, not tried again
    os.makedirs(failed, exist_ok=True)
    if names is None:
        names = [n for n in sorted(os.listdir(src))
                 if not os.path.exists(os.path.join(out, n)) and not os.path.exists(os.path.join(failed, n))]
        if not names:
            return
    if len(names) == 1:
        if saxon(os.path.join(src, names[0]), xsl, os.path.join(out, names[0])).returncode != 0:
            open(os.path.join(failed, names[0]), 'w').close()
        return
    part = src if len(names) == len(os.listdir(src)) else None
    if part is None:
        part = src + '.part'
        shutil.rmtree(part, ignore_errors=True)
        os.makedirs(part)
        for n in names:
            os.link(os.path.join(src, n), os.path.join(part, n))
    saxon(part, xsl, out)
    if part != src:
        shutil.rmtree(part, ignore_errors=True)
    left = [n for n in names if not os.path.exists(os.path.join(out, n))]
    if left and len(left) < len(names) or len(left) > 1:
        half = len(left) // 2
        for chunk in (left[:half], left[half:]):
            if chunk and len(chunk) < len(names):
                transform_dir(src, xsl, out, chunk)
            elif chunk:
                for n in chunk:
                    transform_dir(src, xsl, out, [n])


def business_terms(xr_file):
    """The values of the intermediate form, as ../shared/oracle/visualization/business-terms prints them."""
    out = []
    for el in ET.parse(xr_file).iter():
        bt = el.get(f'{{{XR}}}id')
        if bt and len(el) == 0 and (el.text or '').strip():
            out.append({'bt': bt, 'value': el.text.strip(), 'src': el.get(f'{{{XR}}}src')})
    return out


def squeeze(text):
    return re.sub(r'\s+', ' ', text).strip()


def pdf_text(pdf, layout=False):
    r = subprocess.run(['pdftotext', '-enc', 'UTF-8'] + (['-layout'] if layout else []) + [pdf, '-'], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else ''


def html_text(path):
    t = open(path, encoding='utf-8', errors='replace').read()
    t = re.sub(r'(?s)<script.*?</script>|<style.*?</style>', ' ', t)
    t = re.sub(r'<[^>]+>', ' ', t)
    return htmllib.unescape(t)


def group(whole):
    out = ''
    for i, ch in enumerate(whole):
        if i and (len(whole) - i) % 3 == 0:
            out += '.'
        out += ch
    return out


def german_number(value):
    """1234.5 -> 1.234,50; 0.02580 -> 0,0258 (at least two decimals)."""
    whole, _, frac = value.lstrip('+-').partition('.')
    frac = frac.rstrip('0')
    return group(whole.lstrip('0') or '0') + ',' + (frac + '00')[:max(len(frac), 2)]


def number_forms(value):
    v = value.lstrip('+-')
    whole, _, frac = v.partition('.')
    whole = whole.lstrip('0') or '0'
    forms = {value, v}
    trimmed = frac.rstrip('0')
    for decimals in {max(len(trimmed), 2), 2, len(frac)}:
        if decimals < len(trimmed) and decimals == 2:
            # rounded to cents
            cents = round(float('0.' + (frac or '0')) * 100)
            w = int(whole) + cents // 100
            f = f'{cents % 100:02d}'
            forms.add(group(str(w)) + ',' + f)
            forms.add(str(w) + ',' + f)
            continue
        f = (frac + '0' * decimals)[:decimals]
        if decimals == 0:
            forms.add(group(whole))
            forms.add(whole)
        else:
            forms.add(group(whole) + ',' + f)
            forms.add(whole + ',' + f)
    if not trimmed:
        forms.add(whole)
        forms.add(group(whole))
    return forms


def date_forms(value):
    m = re.fullmatch(r'(\d{4})-?(\d{2})-?(\d{2})', value)
    if not m:
        return {value}
    y, mo, d = m.groups()
    return {value, f'{d}.{mo}.{y}', f'{int(d)}.{int(mo)}.{y}'}


def has_token(text, token):
    """token in text, not inside a longer number or word."""
    start = 0
    while True:
        i = text.find(token, start)
        if i < 0:
            return False
        before = text[i - 1] if i > 0 else ' '
        after = text[i + len(token)] if i + len(token) < len(text) else ' '
        if not (before.isalnum() or (before in '.,' and i > 1 and text[i - 2].isdigit())) and \
           not (after.isalnum() or (after in '.,' and i + len(token) + 1 < len(text) and text[i + len(token) + 1].isdigit())):
            return True
        start = i + 1


def text_shown(value, text, flat):
    v = squeeze(value)
    if not v:
        return True
    if len(v) <= 3:
        return has_token(text, v)
    if v in text:
        return True
    # a value wrapped in a narrow cell: compare without blanks
    return len(v) >= 4 and re.sub(r'\s+', '', v) in flat


def shown(term, text, flat, extra):
    bt, value = term['bt'], term['value']
    # The intermediate form joins the values of several payment terms (EXTENDED) with ";".
    if bt in ('BT-9', 'BT-20') and ';' in value:
        return all(shown(dict(term, value=part.strip()), text, flat, extra) for part in value.split(';') if part.strip())
    if bt == 'BT-125':
        name = extra.get('filename')
        return None if not name else text_shown(name, text, flat)
    if bt == 'BT-20' or bt == 'BT-22':
        lines = [l for l in value.split('\n') if l.strip()]
        ok = True
        for line in lines:
            line = line.strip()
            m = re.match(r'#(SKONTO|VERZUG)#(.*)', line)
            if m:
                parts = dict(p.split('=', 1) for p in m.group(2).split('#') if '=' in p)
                need = [('Skonto' if m.group(1) == 'SKONTO' else 'Verzug')]
                if 'TAGE' in parts:
                    need.append(parts['TAGE'].strip() + ' Tag')
                if 'PROZENT' in parts:
                    need.append(german_number(parts['PROZENT'].strip()))
                ok = ok and all(n in text for n in need)
                continue
            note = re.match(r'#([A-Z]{3})#(.*)', line)
            if note and bt == 'BT-22':
                line = note.group(2)
            ok = ok and text_shown(line, text, flat)
        return ok
    if NUMBER.match(value):
        if bt in CODE_LISTS:
            return has_token(text, value) or bool(extra.get('name')) and extra['name'] in text
        return any(has_token(text, f) for f in number_forms(value))
    if re.fullmatch(r'\d{4}-?\d{2}-?\d{2}', value):
        return any(has_token(text, f) for f in date_forms(value))
    if bt in CODE_LISTS:
        return has_token(text, value) or bool(extra.get('name')) and extra['name'] in text
    return text_shown(value, text, flat)


def load_names(path):
    names = {}
    for line in open(path, encoding='utf-8'):
        if line.startswith('#'):
            continue
        lst, code, name = line.rstrip('\n').split('\t')
        names[(lst, code)] = name
    return names


def filename_of(xml_root, src, namespaces):
    if not src:
        return None
    try:
        from lxml import etree
        found = xml_root.xpath(src, namespaces=namespaces)
    except Exception:
        return None
    for node in found if isinstance(found, list) else []:
        if hasattr(node, 'get') and node.get('filename'):
            return node.get('filename')
    return None


def gather(args, work):
    """{corpus: [xml files]}"""
    corpora = {}
    wanted = args.corpus.split(',')
    if 'shared' in wanted:
        files = []
        for base, _, names in os.walk(os.path.join(args.shared, 'einvoice', 'examples')):
            files += [os.path.join(base, n) for n in names if n.lower().endswith('.xml')]
        corpora['shared'] = sorted(files)
    if 'hybrids' in wanted or 'mutants' in wanted:
        out = os.path.join(work, 'corpus')
        if not os.path.isdir(os.path.join(out, 'xml')) or args.regen:
            shutil.rmtree(out, ignore_errors=True)
            here = os.path.dirname(os.path.abspath(__file__))
            subprocess.run([sys.executable, os.path.join(here, 'differential', 'mutate.py'), '--out', out, '--seed',
                            str(args.seed), '--count', str(args.count), '--hybrids', '0', '--shared', args.shared],
                           check=True, stdout=subprocess.DEVNULL)
        manifest = [json.loads(l) for l in open(os.path.join(out, 'manifest.jsonl'))]
        if 'hybrids' in wanted:
            corpora['hybrids'] = sorted(os.path.join(out, 'seeds', n) for n in os.listdir(os.path.join(out, 'seeds')))
        if 'mutants' in wanted:
            corpora['mutants'] = sorted(os.path.join(out, m['file']) for m in manifest
                                        if m.get('kind') != 'seed' and os.path.exists(os.path.join(out, m['file'])))
    if 'own' in wanted:
        out = os.path.join(work, 'own-corpus')
        if not os.path.isdir(out) or args.regen:
            shutil.rmtree(out, ignore_errors=True)
            here = os.path.dirname(os.path.abspath(__file__))
            subprocess.run([sys.executable, os.path.join(here, 'render_corpus.py'), '--shared', args.shared, '--out', out,
                            '--seed', str(args.seed)], check=True, stdout=subprocess.DEVNULL)
        corpora['own'] = sorted(os.path.join(out, n) for n in os.listdir(out))
    return corpora


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', required=True)
    ap.add_argument('--shared', required=True)
    ap.add_argument('--work', required=True)
    ap.add_argument('--corpus', default='shared,hybrids,mutants')
    ap.add_argument('--count', type=int, default=300, help='mutants (derived bases come on top)')
    ap.add_argument('--seed', type=int, default=1919)
    ap.add_argument('--regen', action='store_true', help='make the mutants and the official outputs again')
    ap.add_argument('--syntax', default='cii,inv,cn', help='cii, inv (UBL Invoice), cn (UBL CreditNote)')
    ap.add_argument('--list', action='store_true', help='every value not shown by ours')
    ap.add_argument('--check', default=None, help='einvoice-check to render with (default: BUILD/app/einvoice-check)')
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    check = args.check or os.path.join(args.build, 'app', 'einvoice-check')
    names = load_names(os.path.join(os.path.dirname(os.path.realpath(check)), 'lib', 'softXpansion', 'codes', 'codenames-de.tsv')
                       if os.path.exists(os.path.join(os.path.dirname(os.path.realpath(check)), 'lib', 'softXpansion', 'codes', 'codenames-de.tsv'))
                       else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'einvoice', 'toolkit', 'data', 'codes', 'codenames-de.tsv'))
    xsl_dir = os.path.join(args.shared, 'oracle', 'visualization', 'xsl')
    report = {}
    for corpus, files in gather(args, work).items():
        base = os.path.join(work, corpus)
        # The official outputs of an unchanged corpus are kept (they take most of the time).
        stamp = os.path.join(base, 'files.json')
        if args.regen or not os.path.exists(stamp) or json.load(open(stamp)) != files:
            shutil.rmtree(base, ignore_errors=True)
        shutil.rmtree(os.path.join(base, 'pdf'), ignore_errors=True)
        entries = []
        for i, f in enumerate(files):
            k = kind_of(f)
            if k is None or k not in args.syntax.split(','):
                continue
            name = f'{i:05d}.xml'
            os.makedirs(os.path.join(base, 'in', k), exist_ok=True)
            if not os.path.exists(os.path.join(base, 'in', k, name)):
                shutil.copy(f, os.path.join(base, 'in', k, name))
            entries.append((f, k, name))
        with open(stamp, 'w') as f:
            json.dump(files, f)
        t0 = time.time()
        for k in sorted({e[1] for e in entries}):
            transform_dir(os.path.join(base, 'in', k), os.path.join(xsl_dir, XSL[k]), os.path.join(base, 'xr', k))
            transform_dir(os.path.join(base, 'xr', k), os.path.join(xsl_dir, 'xrechnung-html.xsl'), os.path.join(base, 'html', k))
        official_s = time.time() - t0
        os.makedirs(os.path.join(base, 'pdf'), exist_ok=True)
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen')

        def render(e):
            src, k, name = e
            pdf = os.path.join(base, 'pdf', name + '.pdf')
            t = time.time()
            r = subprocess.run([check, '--render', pdf, src], capture_output=True, text=True, env=env)
            return (name, r.returncode, time.time() - t)
        t0 = time.time()
        with ThreadPoolExecutor(max_workers=2) as pool:
            rendered = {n: (rc, s) for n, rc, s in pool.map(render, entries)}
        ours_s = time.time() - t0
        counts = collections.Counter()
        by_bt = collections.defaultdict(collections.Counter)
        missed = []
        files_used = 0
        for src, k, name in entries:
            xr = os.path.join(base, 'xr', k, name)
            off_html = os.path.join(base, 'html', k, name)
            pdf = os.path.join(base, 'pdf', name + '.pdf')
            if not os.path.exists(xr) or not os.path.exists(off_html) or rendered.get(name, (1,))[0] != 0:
                counts['files_skipped'] += 1
                continue
            files_used += 1
            terms = business_terms(xr)
            ours_raw = pdf_text(pdf)
            off_raw = html_text(off_html)
            # ours: in reading order or as laid out (pdftotext -layout), whichever shows the value
            texts = {'ours': squeeze(ours_raw), 'official': squeeze(off_raw), 'ours_layout': squeeze(pdf_text(pdf, True))}
            flats = {w: re.sub(r'\s+', '', t) for w, t in texts.items()}
            root = None
            for term in terms:
                extra = {}
                if term['bt'] == 'BT-125':
                    if root is None:
                        from lxml import etree
                        root = etree.parse(src)
                        ns = {p: u for p, u in root.getroot().nsmap.items() if p}
                    extra['filename'] = filename_of(root, term['src'], ns)
                code_list = CODE_LISTS.get(term['bt'])
                if code_list:
                    extra['name'] = names.get((code_list, term['value']))
                for who in ('ours', 'official'):
                    s = shown(term, texts[who], flats[who], extra)
                    if who == 'ours' and not s and s is not None:
                        s = shown(term, texts['ours_layout'], flats['ours_layout'], extra)
                    if s is None:
                        counts['unjudged'] += 1 if who == 'ours' else 0
                        continue
                    counts[f'{who}_values'] += 1
                    counts[f'{who}_shown'] += int(bool(s))
                    by_bt[term['bt']][f'{who}_values'] += 1
                    by_bt[term['bt']][f'{who}_shown'] += int(bool(s))
                    if code_list:
                        if extra['name']:
                            counts[f'{who}_codes'] += 1
                            counts[f'{who}_codes_meaning'] += int(extra['name'] in texts[who] or
                                                                  who == 'ours' and extra['name'] in texts['ours_layout'])
                        else:
                            counts[f'{who}_codes_unlisted'] += 1
                    if who == 'ours' and not s:
                        missed.append((corpus, os.path.relpath(src, args.shared) if src.startswith(args.shared) else src,
                                       term['bt'], term['value'][:80]))
        times = sorted(s for rc, s in rendered.values() if rc == 0)
        summary = {
            'files': files_used, 'files_skipped': counts['files_skipped'],
            'values': counts['ours_values'],
            'ours_values_shown_pct': round(100.0 * counts['ours_shown'] / max(counts['ours_values'], 1), 2),
            'official_values_shown_pct': round(100.0 * counts['official_shown'] / max(counts['official_values'], 1), 2),
            'codes': counts['ours_codes'], 'codes_outside_lists': counts['ours_codes_unlisted'],
            'ours_codes_meaning_pct': round(100.0 * counts['ours_codes_meaning'] / max(counts['ours_codes'], 1), 2),
            'official_codes_meaning_pct': round(100.0 * counts['official_codes_meaning'] / max(counts['official_codes'], 1), 2),
            'ours_render_s_median': round(times[len(times) // 2], 3) if times else None,
            'ours_render_s_total': round(ours_s, 1), 'official_s_total': round(official_s, 1),
            'attachments_without_file_name': counts['unjudged'],
        }
        worst = sorted(((bt, c) for bt, c in by_bt.items() if c['ours_shown'] < c['ours_values']),
                       key=lambda x: x[1]['ours_shown'] - x[1]['ours_values'])[:15]
        report[corpus] = {'summary': summary, 'missed': missed,
                          'by_bt': {bt: dict(c) for bt, c in sorted(by_bt.items())}}
        print(f'== {corpus}: {files_used} invoices, {summary["values"]} values, {summary["codes"]} codes '
              f'({summary["codes_outside_lists"]} outside the official lists)')
        print(f'   values shown:       ours {summary["ours_values_shown_pct"]:6.2f} %   official {summary["official_values_shown_pct"]:6.2f} %')
        print(f'   codes with meaning: ours {summary["ours_codes_meaning_pct"]:6.2f} %   official {summary["official_codes_meaning_pct"]:6.2f} %')
        print(f'   render time per invoice (median, process): {summary["ours_render_s_median"]} s; skipped files: {summary["files_skipped"]}')
        if worst:
            print('   terms ours misses most: ' + ', '.join(f'{bt} {c["ours_values"] - c["ours_shown"]}/{c["ours_values"]}' for bt, c in worst))
        if args.list:
            for m in missed:
                print('   missed', *m, sep='\t')
    with open(os.path.join(work, 'report.json'), 'w') as f:
        json.dump(report, f, indent=1, ensure_ascii=False)


if __name__ == '__main__':
    main()
