#!/usr/bin/env python3
"""Checks an installation: every function its shared libraries export is declared in one of its
installed headers, so that a host needs no declaration of its own.

    scripts/check_installed_declarations.py PREFIX

Lists each installed library's exported functions (nm -D --defined-only), demangles them and
writes one probe per function into a C++ file that includes every installed header and nothing
else: the address of the function taken with its exact parameter types (for a template
specialisation also its return type), a constructor called from a derived class, a destructor's
class completed. The file is compiled once; each probe the compiler refuses names a function no
installed header declares. Prints each such function with its library and exits with status 1;
status 0 when every export is declared.

Exports that cannot be declared without headers the installation does not carry are listed, each
with its reason, in scripts/exports_without_header.txt; they are reported but do not fail.
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXEMPT_FILE = os.path.join(HERE, "exports_without_header.txt")

# Symbol kinds of nm that are functions (text, weak, indirect); data, typeinfo and vtables are
# left out, and so are the thunks the compiler adds beside a virtual function.
FUNCTION_KINDS = {"T", "W", "i"}
THUNK_PREFIXES = ("non-virtual thunk to ", "virtual thunk to ", "covariant return thunk to ")


def installed_libraries(prefix):
    """The shared libraries of the installation (real files, not their SONAME links)."""
    found = set()
    for root, _dirs, files in os.walk(prefix):
        for name in files:
            path = os.path.join(root, name)
            if re.match(r"lib.*\.so(\.|$)", name) and not os.path.islink(path):
                found.add(path)
    return sorted(found)


def installed_headers(prefix):
    headers = []
    include = os.path.join(prefix, "include")
    for root, _dirs, files in os.walk(include):
        headers += [os.path.join(root, f) for f in files if f.endswith(".h")]
    return sorted(headers)


def exported_functions(library):
    """The demangled names of the functions the library defines in its dynamic table."""
    text = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library],
                          check=True, capture_output=True, text=True).stdout
    mangled = []
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[1] in FUNCTION_KINDS:
            mangled.append(fields[0].split("@")[0])
    mangled = sorted(set(mangled))
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled) + "\n", check=True,
                               capture_output=True, text=True).stdout.splitlines()
    # A constructor or destructor has several symbols (complete, base, deleting) of one name.
    return sorted({d for d in demangled if not d.startswith(THUNK_PREFIXES)})


def split_top_level(text, separator):
    """Splits at separators outside <>, () and []."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c in "<([":
            depth += 1
        elif c in ">)]":
            depth -= 1
        elif depth == 0 and text.startswith(separator, i):
            parts.append(text[start:i])
            start = i + len(separator)
            i = start
            continue
        i += 1
    parts.append(text[start:])
    return [p.strip() for p in parts]


def parse(demangled):
    """(return type or None, qualified name, parameter types, const) of a demangled function."""
    text = demangled.replace("[abi:cxx11]", "")
    const = False
    if text.endswith(" const"):
        const, text = True, text[: -len(" const")]
    if not text.endswith(")"):
        raise ValueError("no parameter list")
    depth = 0
    for open_at in range(len(text) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(text[open_at], 0)
        if depth == 0:
            break
    params = text[open_at + 1 : -1].strip()
    params = [] if params in ("", "void") else split_top_level(params, ",")
    head = split_top_level(text[:open_at], " ")
    result = " ".join(head[:-1]) if len(head) > 1 else None
    return result, head[-1], params, const


def base_name(component):
    return re.sub(r"<.*>$", "", component)


def probe(demangled, namespaces):
    """A line of C++ (and whether it goes at namespace scope) that compiles only when the
    installed headers declare the function."""
    if not demangled.endswith(")") and not demangled.endswith(" const"):
        return False, "(void)&::%s;" % demangled  # a C function
    result, name, params, const = parse(demangled)
    args = ", ".join(params)
    parts = split_top_level(name, "::")
    owner, last = "::".join(parts[:-1]), parts[-1]
    is_class_member = owner and base_name(parts[-2]) not in namespaces
    if is_class_member and last.startswith("~"):
        return False, "static_assert(sizeof(%s) > 0, \"\");" % owner
    if is_class_member and base_name(last) == base_name(parts[-2]):
        return True, "template struct trv_probe::Constructs<%s>;" % ", ".join([owner] + params)
    if result is not None:  # a template specialisation: its return type is part of its name
        qualifier = owner + "::*" if is_class_member else "*"
        return False, "(void)static_cast<%s (%s)(%s)%s>(&%s);" % (
            result, qualifier, args, " const" if const else "", name)
    declvals = ", ".join("std::declval<%s>()" % p for p in params)
    if is_class_member:
        obj = "std::declval<%s%s&>()" % (owner, " const" if const else "")
        return False, "(void)static_cast<decltype(%s.%s(%s)) (%s::*)(%s)%s>(&%s);" % (
            obj, last, declvals, owner, args, " const" if const else "", name)
    return False, "(void)static_cast<decltype(%s(%s)) (*)(%s)>(&%s);" % (name, declvals, args, name)


def exempt_symbols():
    exempt = set()
    if os.path.exists(EXEMPT_FILE):
        with open(EXEMPT_FILE, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    exempt.add(line)
    return exempt


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    prefix = os.path.abspath(sys.argv[1])
    headers = installed_headers(prefix)
    libraries = installed_libraries(prefix)
    if not headers or not libraries:
        print("no installed headers or libraries under %s" % prefix, file=sys.stderr)
        return 2
    namespaces = set()
    for header in headers:
        with open(header, encoding="utf-8") as f:
            namespaces.update(re.findall(r"\bnamespace\s+(\w+)", f.read()))
    exempt = exempt_symbols()

    lines = ["#include <%s>" % os.path.basename(h) for h in headers]
    lines += [
        "#include <utility>",
        "namespace trv_probe {",
        "template <class C, class... A>",
        "struct Constructs : C {",
        "  explicit Constructs(A... a) : C(static_cast<A&&>(a)...) {}",
        "};",
        "}  // namespace trv_probe",
    ]
    scoped, in_function, owners = [], [], {}
    checked = 0
    for library in libraries:
        for demangled in exported_functions(library):
            if demangled in exempt:
                print("exempt: %s: %s" % (os.path.basename(library), demangled))
                continue
            try:
                at_namespace_scope, code = probe(demangled, namespaces)
            except ValueError:
                print("%s: %s: cannot read this name" % (library, demangled))
                return 1
            (scoped if at_namespace_scope else in_function).append((code, library, demangled))
            checked += 1
    body = []
    for code, library, demangled in scoped:
        body.append(code)
        owners[len(lines) + len(body)] = (library, demangled)
    body.append("void trv_probe_all() {")
    for code, library, demangled in in_function:
        body.append("  " + code)
        owners[len(lines) + len(body)] = (library, demangled)
    body.append("}")

    include_dirs = sorted({os.path.dirname(h) for h in headers})
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "probe.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n".join(lines + body) + "\n")
        command = ["c++", "-std=c++17", "-fsyntax-only", "-w", "-fmax-errors=0"]
        command += ["-I" + d for d in include_dirs] + [source]
        run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode == 0:
        print("installed declarations: %d exported functions of %d libraries, each declared"
              % (checked, len(libraries)))
        return 0
    failed = set()
    for line_number in re.findall(r"probe\.cpp:(\d+):", run.stderr):
        if int(line_number) in owners:
            failed.add(owners[int(line_number)])
    if not failed:
        print(run.stderr)
        print("the installed headers do not compile together")
        return 1
    for library, demangled in sorted(failed):
        print("%s: %s: declared in no installed header" % (os.path.basename(library), demangled))
    print("installed declarations: %d of %d exported functions undeclared" % (len(failed), checked))
    return 1


if __name__ == "__main__":
    sys.exit(main())
