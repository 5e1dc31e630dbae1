#!/usr/bin/python3
"""run.py [--work DIR] [--corpus shared,mutants,hybrids] [--seed N] [--count N] [--list] [--regen] [--locale L]

Differential harness: the official validation artefacts (../shared/oracle/official-verdict) against our
einvoice-check --json, over three corpora, each reported on its own:
  shared   everything under ../shared/einvoice (examples, unit tests, hybrids)
  mutants  the mutation corpus made by mutate.py (XML, both syntaxes, every profile)
  hybrids  hybrid PDFs made by make_hybrids from the corpus (Factur-X, ZUGFeRD 2.x, ZUGFeRD 1.0 XMP flavours)
Our checker runs under LC_ALL=de_DE.UTF-8 unless --locale (HARNESS_LOCALE) names another.
The corpora live in the work folder (default build/differential, never in the repository). The official verdict
runs once per corpus and is kept beside it (official.jsonl), again only when the corpus changed.
Prints a summary and writes WORK/report.json.
"""
import argparse
import collections
import hashlib
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.realpath(os.path.join(HERE, '..', '..'))

# What official-verdict cannot get right for the shared XRechnung testsuite (see the oracle's README): these
# rules give way to XRechnung's own code lists and extension there, so such files count as valid.
XR_KNOWN_LIMIT_RULES = {'BR-CL-13', 'BR-CL-10', 'BR-CL-21', 'BR-CO-16'}
NO_ID = '(no id)'

# Where the official pipeline's tools, not the standards, decide a verdict. Such files are judged without that
# step, counted, and named in the report.
XMLLINT_ENTITIES = 'there is at least one entity reference in the node-tree'
OFFICIAL_QUIRKS = {
    'xmllint-entities': 'the official schema step (xmllint --schema without --noent) cannot validate a document that uses '
                        'entities ("Processing of entities with this XML Schema processor is not supported"); with the '
                        'entities replaced it validates. Such files are judged by the rules alone.',
}
# Where we knowingly compute otherwise than Saxon-HE (the official rule runs); printed with every report.
KNOWN_DIFFERENCES = [
    'An untyped "-0.00" compared with a number: XPath casts it to xs:double, and -0 equals 0; Saxon-HE calls them '
    'unequal. We follow XPath.',
    'sum() over untyped values adds xs:double values, as XPath and Saxon do; sums of three-decimal line amounts may '
    'round in the last binary digit there, exactly as officially.',
    'Saxon-HE ends a rule run on a dynamic error (a cast of an empty or repeated value), also on schema-valid '
    'documents; we fail only the test that raised it and run the rest. Such files are compared by verdict, not by '
    'rule ids ("rule ids not compared").',
    'xs:decimal keeps every written digit in both; quotients carry 18 decimals, rounded half towards zero, as Saxon.',
    'round() of an xs:double beyond the 64-bit integer range (an untyped amount of about 10^17 or more, times 100): '
    'Saxon-HE returns it changed in the last binary digit, as (x * 10) div 10 would; we return it unchanged, as '
    'XPath defines. BR-DEC-13 and BR-CO-14 can fire on such amounts officially only.',
]


def sha(data):
    return hashlib.sha256(data).hexdigest()


def fingerprint(files, extra=b''):
    h = hashlib.sha256(extra)
    for f in files:
        h.update(f.encode() + b'\0')
        with open(f, 'rb') as fh:
            h.update(hashlib.sha1(fh.read()).digest())
    return h.hexdigest()


def list_shared(shared):
    out = []
    for sub in ('examples', 'unit-tests', 'hybrids'):
        for dirpath, dirs, files in os.walk(os.path.join(shared, sub)):
            dirs.sort()
            for fn in sorted(files):
                if fn.lower().endswith(('.xml', '.pdf')):
                    out.append(os.path.join(dirpath, fn))
    return out


def official(files, cache_dir, oracle, jobs, log):
    """Official verdicts for files, from the cache when the corpus is unchanged."""
    os.makedirs(cache_dir, exist_ok=True)
    cache = os.path.join(cache_dir, 'official.jsonl')
    stamp = os.path.join(cache_dir, 'official.fingerprint')
    with open(oracle, 'rb') as fh:
        fp = fingerprint(files, fh.read())
    if os.path.exists(cache) and os.path.exists(stamp) and open(stamp).read().strip() == fp:
        rows = [json.loads(l) for l in open(cache)]
        if len(rows) == len(files):
            return {r['file']: r for r in rows}, False
    log(f'  official-verdict on {len(files)} files (cached afterwards) ...')
    t = time.time()
    p = subprocess.run([oracle, '--jobs', str(jobs)], input='\n'.join(files) + '\n', capture_output=True, text=True)
    rows = [json.loads(l) for l in p.stdout.splitlines() if l.startswith('{')]
    if len(rows) != len(files):
        sys.exit(f'official-verdict gave {len(rows)} lines for {len(files)} files:\n{p.stderr[-2000:]}')
    with open(cache, 'w') as fh:
        for r in rows:
            fh.write(json.dumps(r, ensure_ascii=False) + '\n')
    with open(stamp, 'w') as fh:
        fh.write(fp + '\n')
    log(f'  official-verdict took {time.time() - t:.0f} s')
    return {r['file']: r for r in rows}, True


def ours(files, checker, batch, log, locale):
    """einvoice-check --json under `locale`, many files per process; a batch that dies is retried file by file."""
    res = {}
    env = dict(os.environ, LC_ALL=locale)
    t = time.time()

    def run(chunk):
        try:
            p = subprocess.run([checker, '--json', *chunk], capture_output=True, timeout=60 + 5 * len(chunk), env=env)
        except subprocess.TimeoutExpired:
            return {}, 'timeout'
        got = {}
        for line in p.stdout.decode('utf-8', 'replace').splitlines():
            if line.startswith('{'):
                try:
                    o = json.loads(line)
                except json.JSONDecodeError:
                    continue
                got[o.get('file')] = o
        return got, (None if p.returncode in (0, 1) else f'exit {p.returncode}')

    for i in range(0, len(files), batch):
        chunk = files[i:i + batch]
        got, err = run(chunk)
        res.update(got)
        missing = [f for f in chunk if f not in got]
        for f in missing:
            one, err1 = run([f])
            res[f] = one.get(f) or {'file': f, 'result': None, 'status': f'no output ({err1 or err})',
                                    'findings': [{'rule': '(crash)', 'severity': 'error', 'message': err1 or err or '', 'path': ''}]}
    elapsed = time.time() - t
    return res, elapsed


class Tally:
    def __init__(self):
        self.files = 0
        self.judged = 0
        self.skipped = 0
        self.agree = 0
        self.valid = 0            # officially valid (incl. ZUGFeRD 1.0 that must stay valid)
        self.valid_accepted = 0
        self.invalid = 0
        self.invalid_rejected = 0
        self.rules_stopped = 0    # the official rule run stopped on the document: rule ids not comparable
        self.hits = collections.Counter()
        self.misses = collections.Counter()
        self.false_alarms = collections.Counter()
        self.warning_as_error = collections.Counter()
        self.own_errors = collections.Counter()          # our non-official ids (errors): files carrying them
        self.own_on_valid = collections.Counter()        # ... on officially valid files
        self.xsd = collections.Counter()                 # (official xsd_ok, ours has XSD error)
        self.disagreements = []
        self.quirks = collections.Counter()              # files judged around an official tool's limit
        self.by_kind = collections.defaultdict(lambda: [0, 0])
        self.by_ruleset = collections.defaultdict(lambda: [0, 0])
        self.by_group = collections.defaultdict(lambda: [0, 0, 0, 0, 0])   # files, agree, found, fatal, false alarms

    def pct(self, a, b):
        return 100.0 * a / b if b else float('nan')

    def summary(self):
        found = sum(self.hits.values())
        missed = sum(self.misses.values())
        return {
            'files': self.files, 'judged': self.judged, 'skipped_no_official_verdict': self.skipped,
            'agreement_pct': round(self.pct(self.agree, self.judged), 2), 'agree': self.agree,
            'valid_accepted': [self.valid_accepted, self.valid], 'faulty_rejected': [self.invalid_rejected, self.invalid],
            'official_fatal_found_pct': round(self.pct(found, found + missed), 2),
            'official_fatal_occurrences': found + missed, 'found': found,
            'false_alarm_occurrences': sum(self.false_alarms.values()),
            'rules_not_comparable': self.rules_stopped,
            'xsd': {'both_invalid': self.xsd[(False, True)], 'official_only': self.xsd[(False, False)],
                    'ours_only': self.xsd[(True, True)], 'both_valid': self.xsd[(True, False)]},
            'official_tool_limits': dict(self.quirks),
        }


def our_view(o):
    findings = o.get('findings') or []
    errors = {f.get('rule') or '?' for f in findings if f.get('severity') == 'error'}
    warnings = {f.get('rule') or '?' for f in findings if f.get('severity') != 'error'}
    valid = o.get('result') in (2, 4) and not errors
    return valid, errors, warnings


def group(rf, m):
    """Sub-corpus of a file: shared folder, syntax and profile of a mutant, flavour of a hybrid."""
    if m.get('flavour'):
        return f"{m['flavour']} {m.get('level', '')}".strip()
    if m.get('syntax'):
        return f"{m['syntax']} {m['profile']} {m['doc']}"
    parts = rf.split('/')
    return parts[0] if parts[0] == 'unit-tests' else '/'.join(parts[:2])


def compare(name, files, off, mine, universe, rel, meta):
    t = Tally()
    per_rule_files = collections.defaultdict(lambda: {'hit': [], 'miss': [], 'false_alarm': []})
    for f in files:
        t.files += 1
        r = off[f]
        o = mine[f]
        fatal = set(r.get('fatal') or []) - {NO_ID}
        warn = set(r.get('warning') or []) - {NO_ID}
        verdict = r.get('verdict')
        err = r.get('error') or ''
        if verdict is None and 'ZUGFeRD 1.0' in err:
            verdict = 'valid'                       # not judged officially; the makers call them valid
        elif verdict is None:
            t.skipped += 1
            continue
        rf = rel(f)
        if (verdict == 'invalid' and r.get('xsd_ok') and 'xrechnung-testsuite' in rf and fatal
                and fatal <= XR_KNOWN_LIMIT_RULES):
            verdict, fatal = 'valid', set()
        xsd_errors = r.get('xsd_errors') or []
        if not r.get('xsd_ok') and xsd_errors and all(XMLLINT_ENTITIES in e for e in xsd_errors):
            t.quirks['xmllint-entities'] += 1
            r = dict(r, xsd_ok=None)
            verdict = 'invalid' if fatal else 'valid'
        t.judged += 1
        valid, errors, warnings = our_view(o)
        official_ids = {e for e in errors if e in universe}
        own = errors - official_ids
        ok = (verdict == 'valid') == valid
        t.agree += ok
        if verdict == 'valid':
            t.valid += 1
            t.valid_accepted += valid
        else:
            t.invalid += 1
            t.invalid_rejected += not valid
        m = meta.get(rf, {})
        kname = m.get('kind') or 'shared'
        t.by_kind[kname][0] += 1
        t.by_kind[kname][1] += ok
        rs = r.get('ruleset') or ('ZUGFeRD 1.0' if 'ZUGFeRD 1.0' in err else '-')
        t.by_ruleset[rs][0] += 1
        t.by_ruleset[rs][1] += ok
        g = t.by_group[group(rf, m)]
        g[0] += 1
        g[1] += ok
        if 'could not run' in err:
            # Saxon stopped on the document (a dynamic error such as a cast of an
            # empty or repeated value): the official rule ids are incomplete, so
            # only the file-level verdict (from the schema) is compared.
            t.rules_stopped += 1
            if not ok:
                t.disagreements.append({'file': rf, 'file_level': 'disagree', 'official': verdict,
                                        'ours': 'valid' if valid else 'invalid', 'ruleset': rs, 'error': err,
                                        'official_fatal': sorted(fatal), 'official_xsd_ok': r.get('xsd_ok'),
                                        'ours_errors': sorted(errors), 'missed': [], 'false_alarms': []})
            continue
        g[2] += len(fatal & official_ids)
        g[3] += len(fatal)
        g[4] += len(official_ids - fatal)
        for i in fatal & official_ids:
            t.hits[i] += 1
            per_rule_files[i]['hit'].append(rf)
        for i in fatal - official_ids:
            t.misses[i] += 1
            per_rule_files[i]['miss'].append(rf)
        for i in official_ids - fatal:
            t.false_alarms[i] += 1
            per_rule_files[i]['false_alarm'].append(rf)
            if i in warn:
                t.warning_as_error[i] += 1
        for i in own:
            t.own_errors[i] += 1
            if verdict == 'valid':
                t.own_on_valid[i] += 1
        if r.get('xsd_ok') is not None:
            t.xsd[(bool(r.get('xsd_ok')), 'XSD' in errors)] += 1
        if not ok or (fatal ^ official_ids):
            t.disagreements.append({
                'file': rf, 'file_level': 'agree' if ok else 'disagree', 'official': verdict,
                'ours': 'valid' if valid else 'invalid', 'ruleset': rs, 'result': o.get('result'),
                'official_fatal': sorted(fatal), 'official_xsd_ok': r.get('xsd_ok'),
                'ours_errors': sorted(errors), 'ours_warnings': sorted(warnings),
                'missed': sorted(fatal - official_ids), 'false_alarms': sorted(official_ids - fatal),
                **({'kind': m['kind'], 'seed': m.get('seed'), 'description': m.get('description')} if m else {}),
            })
    return t, per_rule_files


def load_universe(oracle):
    ids, sev = set(), collections.defaultdict(set)
    path = os.path.join(os.path.dirname(os.path.realpath(oracle)), 'rules.tsv')
    with open(path, encoding='utf-8') as fh:
        next(fh)
        for line in fh:
            cols = line.rstrip('\n').split('\t')
            if len(cols) >= 3:
                ids.add(cols[1])
                sev[cols[1]].add(cols[2])
    return ids, sev


def print_corpus(name, t, out, top):
    s = t.summary()
    va, vn = s['valid_accepted']
    fr, fn = s['faulty_rejected']
    out(f'\n== {name}: {s["files"]} files, {s["judged"]} judged, {s["skipped_no_official_verdict"]} without official verdict')
    out(f'   file-level agreement   {s["agree"]}/{s["judged"]} = {s["agreement_pct"]:.2f} %')
    out(f'   valid accepted         {va}/{vn} = {t.pct(va, vn):.1f} %     faulty rejected {fr}/{fn} = {t.pct(fr, fn):.1f} %')
    out(f'   official fatal found   {s["found"]}/{s["official_fatal_occurrences"]} = {s["official_fatal_found_pct"]:.1f} %'
        f'     our errors the official verdict did not raise: {s["false_alarm_occurrences"]}')
    if s['rules_not_comparable']:
        out(f'   rule ids not compared  {s["rules_not_comparable"]} files (the official rule run stopped on them; '
            f'verdict from the schema)')
    x = s['xsd']
    out(f'   schema (XSD)           both invalid {x["both_invalid"]}, only official {x["official_only"]}, '
        f'only ours {x["ours_only"]}, both valid {x["both_valid"]}')
    for q, n in sorted(t.quirks.items()):
        out(f'   official tool limit    {n} files: {OFFICIAL_QUIRKS[q]}')
    if len(t.by_ruleset) > 1:
        out('   by official rule set   ' + ', '.join(f'{k} {v[1]}/{v[0]}' for k, v in sorted(t.by_ruleset.items())))
    if len(t.by_group) > 1:
        out('   by group               files  agree  fatal found  false alarms')
        for k, (n, ok, found, fatal, fa) in sorted(t.by_group.items()):
            share = f'{t.pct(found, fatal):7.1f} %' if fatal else '      - '
            out(f'     {k:32} {n:5d} {t.pct(ok, n):5.1f} % {share} of {fatal:<5d} {fa:6d}')
    kinds = [(k, v) for k, v in t.by_kind.items() if k != 'shared' and v[0] and v[1] < v[0]]
    if kinds:
        kinds.sort(key=lambda kv: (kv[1][1] / kv[1][0], -kv[1][0]))
        out('   weakest mutation kinds: ' + ', '.join(f'{k} {v[1]}/{v[0]}' for k, v in kinds[:top]))
    if t.misses:
        out('   most missed official rules (ours silent):   ' + ', '.join(f'{k} {v}' for k, v in t.misses.most_common(top)))
    if t.false_alarms:
        out('   most false alarms (ours error, not official): ' + ', '.join(
            f'{k} {v}' + (' (official warning)' if t.warning_as_error.get(k) else '') for k, v in t.false_alarms.most_common(top)))
    if t.own_errors:
        out('   our own ids (error), files: ' + ', '.join(f'{k} {v}' + (f' ({t.own_on_valid[k]} on valid)' if t.own_on_valid[k] else '')
                                                  for k, v in t.own_errors.most_common(top)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--work', default=os.environ.get('WORK', os.path.join(ROOT, 'build', 'differential')))
    ap.add_argument('--build', default=os.environ.get('BUILD_DIR', os.path.join(ROOT, 'build')))
    ap.add_argument('--shared', default=os.environ.get('QDX_SHARED_DIR', os.path.join(ROOT, '..', 'shared')))
    ap.add_argument('--corpus', default='shared,mutants,hybrids')
    ap.add_argument('--seed', type=int, default=int(os.environ.get('SEED', 4711)))
    ap.add_argument('--count', type=int, default=int(os.environ.get('COUNT', 1200)))
    ap.add_argument('--hybrids', type=int, default=int(os.environ.get('HYBRIDS', 200)))
    ap.add_argument('--kinds', default=os.environ.get('KINDS', ''), help='only these mutation kinds (default: all)')
    ap.add_argument('--batch', type=int, default=250, help='files per einvoice-check process')
    ap.add_argument('--jobs', type=int, default=2, help='official-verdict --jobs')
    ap.add_argument('--top', type=int, default=15)
    ap.add_argument('--list', action='store_true', help='print every disagreeing file, not only the first ones')
    ap.add_argument('--locale', default=os.environ.get('HARNESS_LOCALE', 'de_DE.UTF-8'),
                    help='LC_ALL of einvoice-check (default de_DE.UTF-8, as our users run it)')
    ap.add_argument('--regen', action='store_true', help='make the mutation corpus and hybrids again')
    a = ap.parse_args()

    shared_root = os.path.realpath(a.shared)
    shared = os.path.join(shared_root, 'einvoice')
    oracle = os.path.join(shared_root, 'oracle', 'official-verdict')
    checker = os.path.join(a.build, 'app', 'einvoice-check')
    hybrid_tool = os.path.join(a.build, 'bin', 'make_hybrids')
    work = os.path.realpath(a.work)
    corpus_dir = os.path.join(work, 'corpus')
    os.makedirs(work, exist_ok=True)
    log = lambda s: print(s, file=sys.stderr, flush=True)
    want = [c.strip() for c in a.corpus.split(',') if c.strip()]

    # The mutation corpus and its hybrids, made again when the generator, its settings or the seeds changed.
    meta = {}
    if 'mutants' in want or 'hybrids' in want:
        gen_fp = sha(open(os.path.join(HERE, 'mutate.py'), 'rb').read() + open(os.path.join(HERE, 'make_hybrids.cpp'), 'rb').read()
                     + f'{a.seed}/{a.count}/{a.hybrids}/{a.kinds}'.encode()
                     + '\n'.join(p for p in list_shared(shared) if '/unit-tests/' not in p).encode())
        stamp = os.path.join(corpus_dir, 'generator.fingerprint')
        if a.regen or not os.path.exists(stamp) or open(stamp).read().strip() != gen_fp:
            log(f'making the mutation corpus in {corpus_dir} (seed {a.seed}) ...')
            subprocess.run([os.path.join(HERE, 'mutate.py'), '--out', corpus_dir, '--seed', str(a.seed), '--count', str(a.count),
                            '--hybrids', str(a.hybrids), '--shared', shared_root, '--kinds', a.kinds], check=True)
            pdf_dir = os.path.join(corpus_dir, 'pdf')
            if os.path.isdir(pdf_dir):
                for f in os.listdir(pdf_dir):
                    os.remove(os.path.join(pdf_dir, f))
            subprocess.run([hybrid_tool, os.path.join(corpus_dir, 'hybrids.tsv')], check=True, stdout=subprocess.DEVNULL)
            with open(stamp, 'w') as fh:
                fh.write(gen_fp + '\n')
        for line in open(os.path.join(corpus_dir, 'manifest.jsonl')):
            m = json.loads(line)
            meta[os.path.join('corpus', m['file'])] = m
        for line in open(os.path.join(corpus_dir, 'hybrids.tsv')):
            row = dict(c.split('=', 1) for c in line.rstrip('\n').split('\t'))
            inner = meta.get(os.path.join('corpus', row['origin']), {})
            meta[os.path.relpath(row['out'], work)] = {
                'kind': row['kind'] if row['kind'] == 'seed' else inner.get('kind', row['kind']),
                'seed': inner.get('seed', row['origin']), 'flavour': row['flavour'], 'level': row['level'],
                'description': f'{row["flavour"]} hybrid ({row["level"]}) of {row["origin"]}'
                               + (f': {inner["description"]}' if inner.get('description') else '')}

    corpora = {}
    if 'shared' in want:
        corpora['shared'] = (list_shared(shared), os.path.join(work, 'shared'), lambda f: os.path.relpath(f, shared))
    if 'mutants' in want:
        xs = sorted(os.path.join(corpus_dir, 'xml', f) for f in os.listdir(os.path.join(corpus_dir, 'xml')))
        corpora['mutants'] = (xs, os.path.join(corpus_dir, 'xml-official'), lambda f: os.path.relpath(f, work))
    if 'hybrids' in want:
        ps = sorted(os.path.join(corpus_dir, 'pdf', f) for f in os.listdir(os.path.join(corpus_dir, 'pdf')))
        corpora['hybrids'] = (ps, os.path.join(corpus_dir, 'pdf-official'), lambda f: os.path.relpath(f, work))

    universe, severities = load_universe(oracle)
    report = {'checker': checker, 'locale': a.locale, 'seed': a.seed, 'count': a.count, 'corpora': {}}
    log(f'einvoice-check runs under LC_ALL={a.locale}')
    out = print
    out(f'Differential harness: einvoice-check vs official-verdict (work folder {work})')
    total = Tally()
    for name, (files, cache_dir, rel) in corpora.items():
        log(f'[{name}] {len(files)} files')
        off, ran = official(files, cache_dir, oracle, a.jobs, log)
        mine, secs = ours(files, checker, a.batch, log, a.locale)
        t, per_rule = compare(name, files, off, mine, universe, rel, meta)
        print_corpus(name, t, out, a.top)
        out(f'   einvoice-check: {len(files)} files in {secs:.1f} s ({len(files) / secs if secs else 0:.0f} files/s, '
            f'batches of {a.batch}); official verdict {"run now" if ran else "from cache"}')
        if a.list:
            shown = t.disagreements
        else:  # one per mutation kind / rule set first, so that the sample shows different causes
            seen, shown = set(), []
            for d in t.disagreements:
                if d['file_level'] == 'disagree' and d.get('kind', d['ruleset']) not in seen and len(shown) < 15:
                    seen.add(d.get('kind', d['ruleset']))
                    shown.append(d)
        if shown:
            out(f'   {"disagreements" if a.list else "first file-level disagreements"} (official fatal | ours error):')
            for d in shown:
                out(f'     {d["file"]} [{d.get("kind", d["ruleset"])}] official {d["official"]} {",".join(d["official_fatal"]) or "-"}'
                    f'{"" if d["official_xsd_ok"] in (True, None) else " +XSD"} | ours {d["ours"]} {",".join(d["ours_errors"]) or "-"}')
        rules = {}
        for i in set(t.hits) | set(t.misses) | set(t.false_alarms):
            rules[i] = {'hits': t.hits[i], 'misses': t.misses[i], 'false_alarms': t.false_alarms[i],
                        'official_severity': sorted(severities.get(i, [])),
                        'examples': {k: v[:5] for k, v in per_rule[i].items() if v}}
        kinds = {k: {'files': v[0], 'agree': v[1], 'agreement_pct': round(100.0 * v[1] / v[0], 1)} for k, v in sorted(t.by_kind.items())}
        report['corpora'][name] = {**t.summary(), 'rules': dict(sorted(rules.items())),
                                   'by_group': {k: dict(zip(('files', 'agree', 'fatal_found', 'fatal', 'false_alarms'), v))
                                                for k, v in sorted(t.by_group.items())},
                                   'own_ids': {k: {'files': v, 'on_officially_valid': t.own_on_valid[k]} for k, v in t.own_errors.items()},
                                   'by_ruleset': {k: {'files': v[0], 'agree': v[1]} for k, v in sorted(t.by_ruleset.items())},
                                   'by_kind': kinds, 'disagreements': t.disagreements,
                                   'checker_seconds': round(secs, 2)}
        for attr in ('files', 'judged', 'skipped', 'agree', 'valid', 'valid_accepted', 'invalid', 'invalid_rejected', 'rules_stopped'):
            setattr(total, attr, getattr(total, attr) + getattr(t, attr))
        for attr in ('hits', 'misses', 'false_alarms', 'warning_as_error', 'own_errors', 'own_on_valid', 'xsd', 'quirks'):
            getattr(total, attr).update(getattr(t, attr))
    if len(corpora) > 1:
        print_corpus('all corpora', total, out, a.top)
        report['all'] = total.summary()
    out('\nWhere we knowingly differ from Saxon-HE, the official rule processor:')
    for d in KNOWN_DIFFERENCES:
        out(f'  - {d}')
    report['known_differences'] = KNOWN_DIFFERENCES
    path = os.path.join(work, 'report.json')
    with open(path, 'w') as fh:
        json.dump(report, fh, ensure_ascii=False, indent=1)
    out(f'\nreport: {path}')


if __name__ == '__main__':
    main()
