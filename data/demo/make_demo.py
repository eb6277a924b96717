#!/usr/bin/env python3
"""Writes the store sources of the Quorvel demonstration knowledge file.

The facts live in small tables under data/demo/facts; this script turns them into JSON store
sources (docs/store-source.md) that `quorvel-store build` makes into stores, plus the PNG images
those sources name:

    demo.json              the knowledge file, English header
    demo-priv.json         the same with a privilege table (Priv)
    demo-ru.json           the same with a Russian-language header
    demo-zh.json           the same with a Simplified Chinese header
    demo-customizing.json  a customizing file (CmD2D, CmDCS)
    images/*.png           the pictures of the image table

Every table of the clinical schema is named and given rows only: the builder supplies the fields
and indices from its compiled-in schema and refuses a row with a field too many or too few.

References are stable and readable: {KK000000-0000-0000-0000-NNNNNNNNNNNN}, where KK is the kind
of entity (the KIND table below) and NNNNNNNNNNNN its number in decimal digits. Entities that the
fact tables number themselves keep their number; derived entities (compositions, items,
packages) are numbered in the order the products first need them.

The output depends on the facts alone, so the same facts always give the same stores. Any fault
in the facts (an unknown key, a wrong number of cells) stops the script with the file and line.
"""

import argparse
import json
import os
import struct
import sys
import zlib

RELEASE = "2024-06-01"
BUILD_ID = "quorvel-demo-1.0"
NOTICE = "Demonstration data, not for clinical use."

# The first byte of a reference says what it names.
KIND = {
    "molecule": 0x01, "substance": 0x02, "ac": 0x03, "acg": 0x04, "product": 0x05,
    "ggpi": 0x06, "gi": 0x07, "si": 0x08, "package": 0x09, "line": 0x0A, "company": 0x0B,
    "route": 0x0C, "routename": 0x0D, "form": 0x0E, "indication": 0x0F, "health": 0x10,
    "food": 0x11, "class": 0x12, "document": 0x13, "image": 0x14, "frequency": 0x16,
    "DocumentType": 0x17, "ProductIdentifierType": 0x18, "PackageIdentifierType": 0x18,
    "ProductType": 0x19, "PackageType": 0x1A, "PriceType": 0x1B, "CompanyType": 0x1C,
    "Unit": 0x1D, "MoleculeNameSource": 0x1E, "DoseInterval": 0x1F,
    "DemographicParameter": 0x20,
}
ZERO = "{00000000-0000-0000-0000-000000000000}"

SEVERITY = {"contraindicated": (1, "Contraindicated"), "major": (2, "Major"),
            "moderate": (3, "Moderate"), "minor": (4, "Minor")}
DOCUMENTATION = {"established": (1, "Established"), "probable": (2, "Probable"),
                 "suspected": (3, "Suspected")}
REFERENCE_NOTE = ("<References><Reference>Summarised for the Quorvel demonstration data from the "
                  "product information of the medicines involved; not for clinical use."
                  "</Reference></References>")

# Forms whose strengths are stated per millilitre, per gram or per actuation.
STRENGTH_PER = {"susp": "ml", "psusp": "ml", "infu": "ml", "gel": "g", "cream": "g",
                "inh": "dose"}

HEADER_LANGUAGES = {"en": "en", "ru": "ru", "zh": "zh-CN"}

# List tables whose names are searched in collation order: their settings (S_TabSet) and the
# collation indices the builder makes for them, the first collation being the table's default.
# The name index itself becomes the index of the default collation; the builder carries the name
# in each of them, so that lists come in the collation's order. Product lines, some of which have
# Chinese names, are listed in pinyin order unless a request asks for stroke order.
COLLATED = {
    "ListMol": {"field": "MolName", "language": "en", "collations": ["standard"]},
    "ListPrLn": {"field": "PrLnName", "language": "zh", "collations": ["pinyin", "stroke"]},
}


class FactError(Exception):
    pass


def guid(kind, number):
    return "{%02X000000-0000-0000-0000-%012d}" % (KIND[kind], number)


def esc(text):
    """The five XML escapes, as the engine's escapeXml writes them."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def attrs(**values):
    return "".join(' %s="%s"' % (k.rstrip("_"), esc(str(v))) for k, v in values.items())


def element(tag, /, **values):
    return "<%s%s/>" % (tag, attrs(**values))


def opening(tag, /, **values):
    return "<%s%s>" % (tag, attrs(**values))


def items(cell):
    return [x.strip() for x in cell.split(";") if x.strip()]


class Facts:
    """The fact tables of one folder, read on demand."""

    def __init__(self, folder):
        self.folder = folder

    def rows(self, name):
        path = os.path.join(self.folder, name)
        header, out = None, []
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                cells = [c.strip() for c in line.split("|")]
                if header is None:
                    header = cells
                    continue
                if len(cells) != len(header):
                    raise FactError("%s:%d: %d cells for the %d columns %s"
                                    % (path, number, len(cells), len(header), " | ".join(header)))
                row = dict(zip(header, cells))
                row["_where"] = "%s:%d" % (path, number)
                out.append(row)
        return out

    def cells(self, name):
        """Rows of a table whose lines have different shapes, as lists of cells."""
        path = os.path.join(self.folder, name)
        out = []
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                out.append(([c.strip() for c in line.split("|")], "%s:%d" % (path, number)))
        return out


def keyed(rows, what):
    out = {}
    for r in rows:
        if r["key"] in out:
            raise FactError("%s: %s %s given twice" % (r["_where"], what, r["key"]))
        out[r["key"]] = r
    return out


def lookup(table, key, where, what):
    if key not in table:
        raise FactError("%s: unknown %s %r" % (where, what, key))
    return table[key]


def number_text(value):
    """A number as the data file writes it: no trailing zeros, no exponent."""
    text = ("%.6f" % value).rstrip("0").rstrip(".")
    return text if text else "0"


class Demo:
    def __init__(self, facts):
        self.f = facts
        self.tables = {}
        self.read()
        self.derive()

    # ---- reading the facts -----------------------------------------------------------------

    def read(self):
        f = self.f
        self.companies = keyed(f.rows("companies.txt"), "company")
        self.routes = keyed(f.rows("routes.txt"), "route")
        self.route_names = keyed(f.rows("route_names.txt"), "route name")
        self.forms = keyed(f.rows("forms.txt"), "form")
        self.substances = keyed(f.rows("substance_classes.txt"), "substance class")
        self.molecules = keyed(f.rows("molecules.txt"), "molecule")
        self.products = keyed(f.rows("products.txt"), "product")
        self.atc = {r["code"]: r for r in f.rows("atc.txt")}
        self.tcs = {r["code"]: r for r in f.rows("therapeutic_classes.txt")}
        self.foods = keyed(f.rows("foods.txt"), "food class")
        self.issues = keyed(f.rows("health_issues.txt"), "health issue")
        self.classes = keyed(f.rows("interaction_classes.txt"), "interaction class")
        self.frequencies = keyed(f.rows("frequencies.txt"), "frequency")
        self.indications = keyed(f.rows("indications.txt"), "indication")
        self.images = keyed(f.rows("images.txt"), "image")
        self.lookups = f.rows("lookups.txt")
        self.lookup_keys = {}
        for r in self.lookups:
            self.lookup_keys[(r["entity"], r["key"])] = r

        for key, m in self.molecules.items():
            if m["parent"]:
                lookup(self.molecules, m["parent"], m["_where"], "parent molecule")
            for s in items(m["classes"]):
                lookup(self.substances, s, m["_where"], "substance class")
        for c in self.classes.values():
            if c["kind"] not in "DFHPLR" or len(c["kind"]) != 1:
                raise FactError("%s: unknown interaction kind %r" % (c["_where"], c["kind"]))
            for m in items(c["members"]):
                lookup(self.molecules, m, c["_where"], "molecule")
            for r in items(c["routes"]):
                lookup(self.routes, r, c["_where"], "route")

    def lookup_ref(self, entity, key, where="lookups"):
        row = lookup(self.lookup_keys, (entity, key), where, entity + " look-up")
        return guid(entity, int(row["no"]))

    def base(self, molecule):
        """The molecule that class memberships name: a salt's parent, else itself."""
        parent = self.molecules[molecule]["parent"]
        return parent if parent else molecule

    def substance_classes(self, molecule):
        own = items(self.molecules[molecule]["classes"])
        return own if own else items(self.molecules[self.base(molecule)]["classes"])

    def mol_name(self, molecule):
        return self.molecules[molecule]["name"]

    def mol_ref(self, molecule):
        return guid("molecule", int(self.molecules[molecule]["no"]))

    # ---- deriving the catalogue --------------------------------------------------------------

    def derive(self):
        """Compositions, items, lines and packages from the product rows."""
        self.acgs, self.acs, self.gis, self.sis, self.ggpis = {}, {}, {}, {}, {}
        self.lines, self.packages = {}, []

        def entry(table, key, make):
            if key not in table:
                table[key] = make(len(table) + 1)
            return table[key]

        for p in self.products.values():
            where = p["_where"]
            lookup(self.companies, p["company"], where, "company")
            lookup(self.forms, p["form"], where, "form")
            p["route_keys"] = items(p["routes"])
            for r in p["route_keys"]:
                lookup(self.routes, r, where, "route")
            ingredients = []
            for cell in items(p["ingredients"]):
                parts = cell.split()
                if len(parts) != 3:
                    raise FactError("%s: ingredient %r is not 'molecule strength unit'"
                                    % (where, cell))
                lookup(self.molecules, parts[0], where, "molecule")
                ingredients.append((parts[0], parts[1], parts[2]))
            p["ingredients_list"] = ingredients
            p["atc_codes"] = items(p["atc"])
            for code in p["atc_codes"]:
                lookup(self.atc, code, where, "ATC code")
            lookup(self.tcs, p["tc"], where, "therapeutic class")
            if p["status"] not in ("on", "off"):
                raise FactError("%s: status must be on or off" % where)
            if p["type"] not in ("rx", "otc"):
                raise FactError("%s: type must be rx or otc" % where)
            if p["image"]:
                lookup(self.images, p["image"], where, "image")

            molecules = tuple(m for m, _, _ in ingredients)
            per = STRENGTH_PER.get(p["form"], "")
            acg = entry(self.acgs, molecules, lambda n: {
                "no": n, "molecules": molecules,
                "name": " + ".join(self.mol_name(m) for m in molecules), "products": []})
            ac_key = tuple(ingredients) + (per,)
            ac = entry(self.acs, ac_key, lambda n: {
                "no": n, "ingredients": ingredients, "per": per, "acg": acg,
                "name": " + ".join("%s %s %s%s" % (self.mol_name(m), s, u, "/" + per if per else "")
                                   for m, s, u in ingredients),
                "products": []})
            form_name = self.forms[p["form"]]["name"]
            route_names = ", ".join(self.routes[r]["name"].lower() for r in p["route_keys"])
            gi = entry(self.gis, (ac_key, p["form"]), lambda n: {
                "no": n, "ac": ac, "form": p["form"],
                "name": "%s %s" % (ac["name"], form_name.lower()), "products": [], "sis": []})
            si = entry(self.sis, (ac_key, p["form"], tuple(p["route_keys"])), lambda n: {
                "no": n, "gi": gi, "routes": p["route_keys"],
                "name": "%s, %s" % (gi["name"], route_names), "products": [], "ggpis": []})
            ggpi = entry(self.ggpis, (molecules, p["form"], tuple(p["route_keys"])), lambda n: {
                "no": n, "acg": acg, "routes": p["route_keys"],
                "name": "%s %s, %s" % (acg["name"], form_name.lower(), route_names),
                "products": [], "sis": []})
            for owner in (acg, ac, gi, si, ggpi):
                owner["products"].append(p["key"])
            if si not in gi["sis"]:
                gi["sis"].append(si)
            if si not in ggpi["sis"]:
                ggpi["sis"].append(si)
            if ggpi not in si["ggpis"]:
                si["ggpis"].append(ggpi)
            p.update(acg=acg, ac=ac, gi=gi, si=si, ggpi=ggpi, molecules=molecules)
            line = entry(self.lines, p["line"], lambda n: {
                "no": n, "name": p["line"], "company": p["company"], "products": []})
            line["products"].append(p["key"])
            p["line_entry"] = line

            pack_cells = items(p["packs"])
            p["packs"] = []
            for cell in pack_cells:
                parts = cell.split()
                if len(parts) != 4:
                    raise FactError("%s: package %r is not 'size unit type price'" % (where, cell))
                size, unit, kind, price = parts
                self.lookup_ref("PackageType", kind, where)
                pack = {"no": len(self.packages) + 1, "product": p, "size": size, "unit": unit,
                        "type": kind, "price": float(price)}
                self.packages.append(pack)
                p["packs"].append(pack)

        # Routes of the derived entries: every route of their products.
        for table in (self.acgs, self.acs, self.gis, self.sis, self.ggpis):
            for e in table.values():
                routes = []
                for key in e["products"]:
                    for r in self.products[key]["route_keys"]:
                        if r not in routes:
                            routes.append(r)
                e["route_keys"] = routes

    # ---- helpers for rows --------------------------------------------------------------------

    def product_ref(self, key):
        return guid("product", int(self.products[key]["no"]))

    def product_name(self, key):
        return self.products[key]["name"]

    def products_xml(self, keys):
        body = "".join(element("Product", reference=self.product_ref(k), name=self.product_name(k))
                       for k in keys)
        return '<Products count="%d">%s</Products>' % (len(keys), body)

    def molecules_xml(self, molecules, strengths=None, per=""):
        body = ""
        for i, m in enumerate(molecules):
            values = {"reference": self.mol_ref(m), "name": self.mol_name(m)}
            if strengths is not None:
                values["strength"] = strengths[i][1]
                values["strengthUnit"] = strengths[i][2]
                if per:
                    values["strengthPer"] = per
            body += element("Molecule", **values)
        return '<Molecules count="%d">%s</Molecules>' % (len(molecules), body)

    def list_xml(self, outer, inner, entries, kind):
        body = "".join(element(inner, reference=guid(kind, e["no"]), name=e["name"])
                       for e in entries)
        return '<%s count="%d">%s</%s>' % (outer, len(entries), body, outer)

    def class_ref(self, key):
        return guid("class", int(self.classes[key]["no"]))

    def route_ref(self, key):
        return guid("route", int(self.routes[key]["no"]))

    def classes_of(self, molecules, route, kinds="DFHPLR"):
        """Interaction classes holding one of `molecules` on `route`, in class order."""
        out = []
        for c in self.classes.values():
            if c["kind"] not in kinds:
                continue
            routes = items(c["routes"])
            if routes and route not in routes:
                continue
            members = [m for m in molecules if self.base(m) in items(c["members"])]
            if members:
                out.append((c, members))
        return out

    def class_texts(self, c, members):
        head = attrs(name=c["name"], reference=self.class_ref(c["key"]), description=c["description"])
        pres = "<PrescribingInteractionClass%s>%s</PrescribingInteractionClass>" % (
            head, "".join('<PrescribingMolecule%s />' % attrs(name=self.mol_name(m),
                                                               reference=self.mol_ref(m))
                          for m in members))
        inter = "<InteractionClass%s>%s</InteractionClass>" % (
            head, "".join('<Molecule%s />' % attrs(name=self.mol_name(m), reference=self.mol_ref(m))
                          for m in members))
        return pres, inter

    def add(self, table, rows):
        self.tables.setdefault(table, []).extend(rows)

    # ---- the tables --------------------------------------------------------------------------

    def build(self):
        self.build_lookups()
        self.build_products()
        self.build_packages()
        self.build_compositions()
        self.build_molecules()
        self.build_small_lists()
        self.build_links()
        self.build_documents()
        self.build_images()
        self.build_classes()
        self.build_interactions()
        self.build_allergy()
        self.build_doses()

    def build_lookups(self):
        rows = []
        for r in self.lookups:
            entity = r["entity"]
            rows.append({"Entity": entity, "Data": element(entity, reference=guid(entity, int(r["no"])),
                                                           name=r["name"])})
        for r in self.routes.values():
            rows.append({"Entity": "RouteOfAdministration",
                         "Data": element("RouteOfAdministration", reference=self.route_ref(r["key"]),
                                         name=r["name"])})
        for kind in ("Form", "HL7Form"):
            for r in self.forms.values():
                rows.append({"Entity": kind, "Data": element(kind, reference=guid("form", int(r["no"])),
                                                             name=r["name"], code=r["code"])})
        for r in self.indications.values():
            rows.append({"Entity": "Indication",
                         "Data": element("Indication", reference=guid("indication", int(r["no"])),
                                         name=r["name"])})
        for r in self.frequencies.values():
            rows.append({"Entity": "Frequency",
                         "Data": element("Frequency", reference=guid("frequency", int(r["no"])),
                                         name=r["description"], intervalHours=r["interval"],
                                         periodHours=r["period"])})
        self.add("Lookups", rows)

    def company_xml(self, key):
        c = self.companies[key]
        type_key = {"Manufacturer": "manufacturer",
                    "Marketing authorisation holder": "mah"}.get(c["type"], "distributor")
        return element("Company", reference=guid("company", int(c["no"])), name=c["name"],
                       type=c["type"], typeReference=self.lookup_ref("CompanyType", type_key))

    def company_ref(self, key):
        return guid("company", int(self.companies[key]["no"]))

    def build_products(self):
        rows = []
        for p in self.products.values():
            ref = self.product_ref(p["key"])
            no = int(p["no"])
            off = "true" if p["status"] == "off" else "false"
            line = p["line_entry"]
            form = self.forms[p["form"]]
            type_ref = self.lookup_ref("ProductType", "medicinal" if p["type"] == "rx" else "otc")
            det = (opening("Product", reference=ref, name=p["name"], offMarket=off, code="P%04d" % no)
                   + element("ProductLine", reference=guid("line", line["no"]), name=line["name"])
                   + element("ProductType", reference=type_ref,
                             name="Medicinal product" if p["type"] == "rx"
                             else "Medicinal product, non-prescription")
                   + element("Form", reference=guid("form", int(form["no"])), name=form["name"])
                   + "<Notice>%s</Notice>" % esc(NOTICE))
            si = p["si"]
            routes = "".join(element("Route", reference=self.route_ref(r), name=self.routes[r]["name"])
                             for r in p["route_keys"])
            det_items = ('<Items count="1">%s<Routes count="%d">%s</Routes></Item></Items>'
                         % (opening("Item", reference=guid("si", si["no"]), name=si["name"],
                                    quantity="1"), len(p["route_keys"]), routes))
            packs = "".join(element("Package", reference=guid("package", k["no"]),
                                    name=self.package_name(k)) for k in p["packs"])
            images = ([self.images[p["image"]]] if p["image"] else [])
            image_xml = "".join(element("Image", reference=guid("image", int(i["no"])), name=i["name"])
                                for i in images)
            tc = self.tcs[p["tc"]]
            atcs = "".join(element("AtcClassification", code=c, name=self.atc[c]["name"])
                           for c in p["atc_codes"])
            rows.append({
                "ProdRef": ref, "ProdName": p["name"], "PrLnRef": guid("line", line["no"]),
                "ProdCode": "P%04d" % no, "PrdTRef": type_ref,
                "Data": element("Product", reference=ref, name=p["name"], offMarket=off,
                                code="P%04d" % no),
                "DetData": det,
                "DetItems": det_items,
                "DetPacks": '<Packages count="%d">%s</Packages>' % (len(p["packs"]), packs),
                "DetImgs": '<Images count="%d">%s</Images>' % (len(images), image_xml),
                "DetTCs": '<TherapeuticClasses count="1">%s</TherapeuticClasses>'
                          % element("TherapeuticClass", code=tc["code"], name=tc["name"]),
                "DetATCs": '<AtcClassifications count="%d">%s</AtcClassifications>'
                           % (len(p["atc_codes"]), atcs),
                "DetComps": '<Companies count="1">%s</Companies>' % self.company_xml(p["company"]),
                "DetIDs": '<Identifiers count="1">%s</Identifiers>'
                          % element("Identifier", value=self.product_id(p),
                                    type="Demo product number",
                                    typeReference=self.lookup_ref("ProductIdentifierType",
                                                                  "productnumber")),
                "CloseXML": "</Product>",
                "ComRef": self.company_ref(p["company"]),
            })
        self.add("ListProd", rows)

    def product_id(self, p):
        return "QVP-%04d" % int(p["no"])

    def package_name(self, k):
        return "%s, %s %s (%s)" % (k["product"]["name"], k["size"], k["unit"],
                                   self.lookup_keys[("PackageType", k["type"])]["name"].lower())

    @staticmethod
    def gtin(number):
        body = "200%09d" % number
        total = sum(int(d) * (1 if i % 2 == 0 else 3) for i, d in enumerate(body))
        return body + str((10 - total % 10) % 10)

    def build_packages(self):
        rows, ids = [], []
        for k in self.packages:
            p = k["product"]
            ref = guid("package", k["no"])
            name = self.package_name(k)
            pack_type = self.lookup_keys[("PackageType", k["type"])]
            retail, purchase = k["price"], round(k["price"] * 0.7, 2)
            images = [self.images[p["image"]]] if p["image"] else []
            identifiers = [(self.gtin(k["no"]), "Demo GTIN", "gtin"),
                           ("QVK-%06d" % k["no"], "Demo pack code", "packcode")]
            rows.append({
                "PackRef": ref,
                "Data": element("Package", reference=ref, name=name,
                                productReference=self.product_ref(p["key"])),
                "DetData": opening("Package", reference=ref, name=name,
                                   productReference=self.product_ref(p["key"]))
                           + element("PackageType", reference=guid("PackageType", int(pack_type["no"])),
                                     name=pack_type["name"])
                           + element("Size", value=k["size"], unit=k["unit"])
                           + "<Notice>%s</Notice>" % esc(NOTICE),
                "DetItems": '<Items count="1">%s</Items>'
                            % element("Item", reference=guid("si", p["si"]["no"]),
                                      name=p["si"]["name"], quantity=k["size"], unit=k["unit"]),
                "DetPrices": '<Prices count="2">%s%s</Prices>' % (
                    element("Price", type="Pharmacy purchase price",
                            typeReference=self.lookup_ref("PriceType", "purchase"),
                            value="%.2f" % purchase, currency="EUR"),
                    element("Price", type="Pharmacy retail price",
                            typeReference=self.lookup_ref("PriceType", "retail"),
                            value="%.2f" % retail, currency="EUR")),
                "DetImages": '<Images count="%d">%s</Images>' % (
                    len(images), "".join(element("Image", reference=guid("image", int(i["no"])),
                                                 name=i["name"]) for i in images)),
                "DetIDs": '<Identifiers count="%d">%s</Identifiers>' % (
                    len(identifiers),
                    "".join(element("Identifier", value=v, type=t,
                                    typeReference=self.lookup_ref("PackageIdentifierType", key))
                            for v, t, key in identifiers)),
                "CloseXML": "</Package>",
                "ComRef": self.company_ref(p["company"]),
            })
            for value, _, key in identifiers:
                ids.append({"ID": value, "IDType": self.lookup_ref("PackageIdentifierType", key),
                            "PackRef": ref, "ProdRef": self.product_ref(p["key"])})
        self.add("ListPack", rows)
        self.add("PackIDs", ids)

    def build_compositions(self):
        acg_rows = []
        for acg in self.acgs.values():
            ref = guid("acg", acg["no"])
            acs = [ac for ac in self.acs.values() if ac["acg"] is acg]
            gis = [gi for gi in self.gis.values() if gi["ac"]["acg"] is acg]
            head = opening("ActiveCompositionGroup", reference=ref, name=acg["name"])
            acg_rows.append({
                "ACGRef": ref, "Data": head, "DetData": head,
                "DetMols": self.molecules_xml(acg["molecules"]),
                "DetACs": self.list_xml("ActiveCompositions", "ActiveComposition", acs, "ac"),
                "DetProds": self.products_xml(acg["products"]),
                "DetGIs": self.list_xml("GenericItems", "GenericItem", gis, "gi"),
                "CloseXML": "</ActiveCompositionGroup>",
            })
        self.add("ListACG", acg_rows)

        ac_rows = []
        for ac in self.acs.values():
            ref = guid("ac", ac["no"])
            head = opening("ActiveComposition", reference=ref, name=ac["name"])
            molecules = [m for m, _, _ in ac["ingredients"]]
            ac_rows.append({
                "ACRef": ref, "Data": head, "DetData": head,
                "DetMols": self.molecules_xml(molecules, ac["ingredients"], ac["per"]),
                "DetProds": self.products_xml(ac["products"]),
                "CloseXML": "</ActiveComposition>",
            })
        self.add("ListAC", ac_rows)

        ggpi_rows = []
        for g in self.ggpis.values():
            ref = guid("ggpi", g["no"])
            ggpi_rows.append({
                "GGPIRef": ref, "GGPIName": g["name"],
                "Data": element("GGPI", reference=ref, name=g["name"]),
                "DetData": opening("GGPI", reference=ref, name=g["name"]),
                "DetSIs": self.list_xml("SpecificItems", "SpecificItem", g["sis"], "si"),
                "DetProds": self.products_xml(g["products"]),
                "CloseXML": "</GGPI>",
            })
        self.add("ListGGPI", ggpi_rows)

        gi_rows = []
        for gi in self.gis.values():
            ref = guid("gi", gi["no"])
            ac = gi["ac"]
            gi_rows.append({
                "GIRef": ref, "GIName": gi["name"],
                "Data": element("GenericItem", reference=ref, name=gi["name"]),
                "DetData": opening("GenericItem", reference=ref, name=gi["name"]),
                "DetMols": self.molecules_xml([m for m, _, _ in ac["ingredients"]],
                                              ac["ingredients"], ac["per"]),
                "DetSIs": self.list_xml("SpecificItems", "SpecificItem", gi["sis"], "si"),
                "DetProds": self.products_xml(gi["products"]),
                "CloseXML": "</GenericItem>",
            })
        self.add("ListGI", gi_rows)

        si_rows = []
        for si in self.sis.values():
            ref = guid("si", si["no"])
            ac = si["gi"]["ac"]
            si_rows.append({
                "SIRef": ref, "SIName": si["name"],
                "Data": element("SpecificItem", reference=ref, name=si["name"]),
                "DetData": opening("SpecificItem", reference=ref, name=si["name"]),
                "DetMols": self.molecules_xml([m for m, _, _ in ac["ingredients"]],
                                              ac["ingredients"], ac["per"]),
                "DetProds": self.products_xml(si["products"]),
                "DetGGPIs": self.list_xml("GGPIs", "GGPI", si["ggpis"], "ggpi"),
                "CloseXML": "</SpecificItem>",
            })
        self.add("ListSI", si_rows)

    def build_molecules(self):
        rows = []
        for m in self.molecules.values():
            ref = self.mol_ref(m["key"])
            names = [(m["name"], "inn")] + [(n, "synonym") for n in items(m["other names"])]
            for i, (name, source) in enumerate(names):
                values = {"reference": ref, "name": name,
                          "primaryName": "true" if i == 0 else "false"}
                if m["parent"]:
                    values["parentMoleculeRef"] = self.mol_ref(m["parent"])
                values["nameSourceReference"] = self.lookup_ref("MoleculeNameSource", source)
                rows.append({"MolRef": ref, "MolName": name, "Data": element("Molecule", **values)})
        self.add("ListMol", rows)
        self.add("ListSub", [{"SubRef": guid("substance", int(s["no"])), "SubName": s["name"],
                              "Data": element("SubstanceClass",
                                              reference=guid("substance", int(s["no"])),
                                              name=s["name"])}
                             for s in self.substances.values()])

    def build_small_lists(self):
        self.add("ListFC", [{
            "FCRef": guid("food", int(f["no"])), "FCName": f["name"],
            "Data": element("FoodClass", reference=guid("food", int(f["no"])), name=f["name"]),
            "DetData": opening("FoodClass", reference=guid("food", int(f["no"])), name=f["name"]),
            "CloseXML": "</FoodClass>"} for f in self.foods.values()])
        self.add("ListHea", [{
            "HeaRef": guid("health", int(h["no"])), "HeaName": h["name"],
            "Data": element("HealthIssue", reference=guid("health", int(h["no"])), name=h["name"])}
            for h in self.issues.values()])
        self.add("ListPrLn", [{
            "PrLnRef": guid("line", line["no"]), "PrLnName": line["name"],
            "Data": element("ProductLine", reference=guid("line", line["no"]), name=line["name"],
                            companyReference=self.company_ref(line["company"])),
            "ComRef": self.company_ref(line["company"])} for line in self.lines.values()])
        atc_rows = []
        for code, r in self.atc.items():
            parent = {1: " ", 3: code[:1], 4: code[:3], 5: code[:4], 7: code[:5]}.get(len(code))
            if parent is None or (parent != " " and parent not in self.atc):
                raise FactError("%s: ATC code %s has no parent in the table" % (r["_where"], code))
            level = {1: 1, 3: 2, 4: 3, 5: 4, 7: 5}[len(code)]
            values = {"code": code, "name": r["name"], "level": level}
            if parent != " ":
                values["parentCode"] = parent
            atc_rows.append({"PrntCode": parent, "Data": element("AtcClassification", **values)})
        self.add("ListATC", atc_rows)
        self.add("ListTC", [{"TCCode": t["code"], "TCName": t["name"],
                             "Data": element("TherapeuticClass", code=t["code"], name=t["name"])}
                            for t in self.tcs.values()])
        self.add("ListDRou", [{"RouRef": self.route_ref(r["key"]), "RouName": r["name"],
                               "Data": element("RouteOfAdministration",
                                               reference=self.route_ref(r["key"]), name=r["name"])}
                              for r in self.routes.values()])
        rou, rou_drou = [], []
        for r in self.route_names.values():
            ref = guid("routename", int(r["no"]))
            rou.append({"RouName": esc(r["name"]), "RouRef": ref,
                        "Data": element("RouteName", reference=ref, name=r["name"])})
            for target in items(r["routes"]):
                lookup(self.routes, target, r["_where"], "route")
                rou_drou.append({"RouGUID": ref, "DRouGUID": self.route_ref(target)})
        self.add("ListRou", rou)
        self.add("RouDRou", rou_drou)
        self.add("ListHL7", [{"HL7Ref": guid("form", int(f["no"])), "HL7Name": f["name"],
                              "Data": element("HL7Form", reference=guid("form", int(f["no"])),
                                              name=f["name"], code=f["code"])}
                             for f in self.forms.values()])
        self.add("ListInd", [{"IndiRef": guid("indication", int(i["no"])),
                              "IndiName": esc(i["name"]), "HL7Ref": ZERO,
                              "Data": element("Indication", reference=guid("indication", int(i["no"])),
                                              name=i["name"])}
                             for i in self.indications.values()])

        # Health issue codes: one row per code and each drug-health class that concerns the
        # issue, so that screening by code finds the classes; a code without one carries none.
        health = self.f.rows("health_interactions.txt")
        code_rows = []
        for h in self.issues.values():
            ref = guid("health", int(h["no"]))
            class_refs = []
            for r in health:
                if r["issue"] == h["key"]:
                    ref2 = self.class_ref(lookup(self.classes, r["class"], r["_where"], "class")["key"])
                    if ref2 not in class_refs:
                        class_refs.append(ref2)
            for cell in items(h["codes"]):
                if ":" not in cell:
                    raise FactError("%s: code %r is not 'type:code'" % (h["_where"], cell))
                code_type, code = cell.split(":", 1)
                for class_ref in class_refs or [ZERO]:
                    code_rows.append({"HeaRef": ref, "Code": code, "CodeType": code_type,
                                      "ICRef": class_ref,
                                      "Data": element("HealthIssueCode", code=code,
                                                      codeType=code_type, name=h["name"],
                                                      healthIssueReference=ref)})
        self.add("ListHeaC", code_rows)

    def build_links(self):
        prod_ids, prod_ac, prod_acg, ggpi_prod, prod_si, prod_gi = [], [], [], [], [], []
        prod_mol, prod_atc, prod_tc, prod_rou = [], [], [], []
        for p in self.products.values():
            ref = self.product_ref(p["key"])
            prod_ids.append({"ID": self.product_id(p),
                             "IDType": self.lookup_ref("ProductIdentifierType", "productnumber"),
                             "ProdRef": ref})
            prod_ac.append({"ACRef": guid("ac", p["ac"]["no"]), "ProdRef": ref})
            prod_acg.append({"ACGRef": guid("acg", p["acg"]["no"]), "ProdRef": ref})
            ggpi_prod.append({"GGPIRef": guid("ggpi", p["ggpi"]["no"]), "ProdRef": ref})
            prod_si.append({"SIRef": guid("si", p["si"]["no"]), "ProdRef": ref})
            prod_gi.append({"GIRef": guid("gi", p["gi"]["no"]), "ProdRef": ref})
            for m in p["molecules"]:
                prod_mol.append({"ProdRef": ref, "MolRef": self.mol_ref(m)})
            for code in p["atc_codes"]:
                prod_atc.append({"ATCCode": code, "ProdRef": ref})
            prod_tc.append({"TCCode": p["tc"], "ProdRef": ref})
            for r in p["route_keys"]:
                prod_rou.append({"ProdRef": ref, "RouRef": self.route_ref(r)})
        self.add("ProdIDs", prod_ids)
        self.add("ProdAC", prod_ac)
        self.add("ProdACG", prod_acg)
        self.add("GGPIProd", ggpi_prod)
        self.add("ProdSI", prod_si)
        self.add("ProdGI", prod_gi)
        self.add("ProdMol", prod_mol)
        self.add("ProdATC", prod_atc)
        self.add("ProdTC", prod_tc)
        self.add("ProdRou", prod_rou)

        def molecule_links(table, field, kind, entries, molecules_of):
            self.add(table, [{field: guid(kind, e["no"]), "MolRef": self.mol_ref(m),
                              "MolName": self.mol_name(m)}
                             for e in entries for m in molecules_of(e)])

        molecule_links("MolAC", "ACRef", "ac", self.acs.values(),
                       lambda e: [m for m, _, _ in e["ingredients"]])
        molecule_links("MolACG", "ACGRef", "acg", self.acgs.values(), lambda e: e["molecules"])
        molecule_links("MolGGPI", "GGPIRef", "ggpi", self.ggpis.values(),
                       lambda e: e["acg"]["molecules"])
        molecule_links("MolGI", "GIRef", "gi", self.gis.values(),
                       lambda e: [m for m, _, _ in e["ac"]["ingredients"]])
        molecule_links("MolSI", "SIRef", "si", self.sis.values(),
                       lambda e: [m for m, _, _ in e["gi"]["ac"]["ingredients"]])
        self.add("MolSub", [{"MolRef": self.mol_ref(m), "SubRef": guid("substance",
                                                                        int(self.substances[s]["no"]))}
                            for m in self.molecules for s in self.substance_classes(m)])

    def build_documents(self):
        docs, ent_docs, code_docs = [], [], []
        current = None
        documents = []
        for cells, where in self.f.cells("documents.txt"):
            if cells[0] == "doc":
                if len(cells) != 9:
                    raise FactError("%s: a doc line has 9 cells" % where)
                current = dict(zip(["key", "no", "type", "title", "products", "molecules",
                                    "codes", "stylesheet"], cells[1:9]), sections=[], where=where)
                documents.append(current)
            elif cells[0] == "sec":
                if current is None or len(cells) != 3:
                    raise FactError("%s: a sec line follows a doc line and has 3 cells" % where)
                current["sections"].append((cells[1], cells[2]))
            else:
                raise FactError("%s: lines start with doc or sec" % where)
        by_key = {d["key"]: d for d in documents}
        for d in documents:
            ref = guid("document", int(d["no"]))
            type_ref = self.lookup_ref("DocumentType", d["type"], d["where"])
            xsl = ZERO
            if d["stylesheet"]:
                xsl = guid("document", int(lookup(by_key, d["stylesheet"], d["where"],
                                                  "stylesheet")["no"]))
            if d["type"] == "stylesheet":
                content = ('<xsl:stylesheet version="1.0" '
                           'xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
                           '<xsl:template match="Monograph"><html><body>'
                           '<h1><xsl:value-of select="@title"/></h1>'
                           '<p><xsl:value-of select="Notice"/></p>'
                           '<xsl:for-each select="Section"><h2><xsl:value-of select="@title"/></h2>'
                           '<p><xsl:value-of select="."/></p></xsl:for-each>'
                           '</body></html></xsl:template></xsl:stylesheet>')
            else:
                root = "Monograph" if d["type"] == "monograph" else "Leaflet"
                content = (opening(root, title=d["title"]) + "<Notice>%s</Notice>" % esc(NOTICE)
                           + "".join('<Section%s>%s</Section>' % (attrs(title=h), esc(t))
                                     for h, t in d["sections"])
                           + "</%s>" % root)
            docs.append({"DocRef": ref, "DocTRef": type_ref, "XSLRef": xsl, "SchmaRef": ZERO,
                         "Content": content})
            for p in items(d["products"]):
                lookup(self.products, p, d["where"], "product")
                ent_docs.append({"Entity": "Product", "EntRef": self.product_ref(p),
                                 "DocTRef": type_ref, "DocRef": ref})
            for m in items(d["molecules"]):
                lookup(self.molecules, m, d["where"], "molecule")
                ent_docs.append({"Entity": "Molecule", "EntRef": self.mol_ref(m),
                                 "DocTRef": type_ref, "DocRef": ref})
            for code in items(d["codes"]):
                code_docs.append({"Entity": "DrugCode", "EntRef": code, "DocTRef": type_ref,
                                  "DocRef": ref})
        self.add("CnDoc", docs)
        self.add("CnEntDoc", ent_docs)
        self.add("DCodeDoc", code_docs)

    def build_images(self):
        rows = []
        for i in self.images.values():
            rows.append({"ImgRef": guid("image", int(i["no"])), "ImgName": i["name"],
                         "Image": {"file": "images/%s.png" % i["name"]},
                         "ImgMimeT": "image/png", "ImgWidth": int(i["width"]),
                         "ImgHeigh": int(i["height"]), "ImgColor": 24, "ImgCapti": i["caption"]})
        self.add("CnImageC", rows)

    def build_classes(self):
        """Class rows of every item kind, and of molecules, per interaction kind and route."""
        def class_rows(table, field, ref, molecules, routes):
            out = []
            for route in routes:
                for c, members in self.classes_of(molecules, route):
                    pres, inter = self.class_texts(c, members)
                    out.append({field: ref, "ClasKind": c["kind"], "RouRef": self.route_ref(route),
                                "ICRef": self.class_ref(c["key"]), "PresClas": pres,
                                "IntClass": inter})
            self.add(table, out)

        for p in self.products.values():
            class_rows("IntProd", "ProdRef", self.product_ref(p["key"]), p["molecules"],
                       p["route_keys"])
        for g in self.ggpis.values():
            class_rows("IntGGPI", "GGPIRef", guid("ggpi", g["no"]), g["acg"]["molecules"],
                       g["route_keys"])
        for gi in self.gis.values():
            class_rows("IntGI", "GIRef", guid("gi", gi["no"]),
                       [m for m, _, _ in gi["ac"]["ingredients"]], gi["route_keys"])
        for si in self.sis.values():
            class_rows("IntSI", "SIRef", guid("si", si["no"]),
                       [m for m, _, _ in si["gi"]["ac"]["ingredients"]], si["route_keys"])
        for ac in self.acs.values():
            class_rows("IntAC", "ACRef", guid("ac", ac["no"]),
                       [m for m, _, _ in ac["ingredients"]], ac["route_keys"])
        for acg in self.acgs.values():
            class_rows("IntACG", "ACGRef", guid("acg", acg["no"]), acg["molecules"],
                       acg["route_keys"])
        # Molecules: on every route of a product that holds them.
        for m in self.molecules:
            routes = []
            for p in self.products.values():
                if m in p["molecules"]:
                    routes += [r for r in p["route_keys"] if r not in routes]
            class_rows("IntMol", "MolRef", self.mol_ref(m), [m], routes)

    @staticmethod
    def ranking(table, word, where):
        if word not in table:
            raise FactError("%s: unknown ranking %r" % (where, word))
        return table[word]

    def severity_xml(self, r):
        sev = self.ranking(SEVERITY, r["severity"], r["_where"])
        doc = self.ranking(DOCUMENTATION, r["documentation"], r["_where"])
        return ('<Severity ranking="%d">%s</Severity><Documentation ranking="%d">%s</Documentation>'
                % (sev[0], sev[1], doc[0], doc[1]))

    def build_interactions(self):
        d2d = []
        for r in self.f.rows("drug_interactions.txt"):
            a = lookup(self.classes, r["class"], r["_where"], "class")
            b = lookup(self.classes, r["class2"], r["_where"], "class")
            if a["kind"] != "D" or b["kind"] != "D":
                raise FactError("%s: drug-drug interactions join D classes" % r["_where"])
            content = (self.severity_xml(r) + "<Effect>%s</Effect><Mechanism>%s</Mechanism>"
                       "<Management>%s</Management>" % (esc(r["effect"]), esc(r["mechanism"]),
                                                         esc(r["management"])))
            refs = REFERENCE_NOTE if r["refs"] == "yes" else ""
            for x, y in ((a, b), (b, a)):
                d2d.append({"ICRef": self.class_ref(x["key"]), "IC2Ref": self.class_ref(y["key"]),
                            "ClassInt": content, "IntRefs": refs})
        self.add("IntD2D", d2d)

        d2f = []
        for r in self.f.rows("food_interactions.txt"):
            c = lookup(self.classes, r["class"], r["_where"], "class")
            food = lookup(self.foods, r["food"], r["_where"], "food class")
            d2f.append({"ICRef": self.class_ref(c["key"]), "FCRef": guid("food", int(food["no"])),
                        "ClassInt": self.severity_xml(r)
                        + "<Effect>%s</Effect><Management>%s</Management>"
                        % (esc(r["effect"]), esc(r["management"])),
                        "IntRefs": ""})
        self.add("IntD2F", d2f)

        d2h = []
        for r in self.f.rows("health_interactions.txt"):
            c = lookup(self.classes, r["class"], r["_where"], "class")
            h = lookup(self.issues, r["issue"], r["_where"], "health issue")
            d2h.append({"HeaRef": guid("health", int(h["no"])), "ICRef": self.class_ref(c["key"]),
                        "ClassInt": self.severity_xml(r)
                        + "<Effect>%s</Effect><Management>%s</Management>"
                        % (esc(r["effect"]), esc(r["management"])),
                        "IntRefs": REFERENCE_NOTE if r["severity"] == "contraindicated" else ""})
        self.add("IntD2H", d2h)

        d2p = []
        for r in self.f.rows("pregnancy.txt"):
            c = lookup(self.classes, r["class"], r["_where"], "class")
            for t in items(r["trimesters"]):
                if t not in ("1", "2", "3"):
                    raise FactError("%s: trimesters are 1, 2 and 3" % r["_where"])
                d2p.append({"ICRef": self.class_ref(c["key"]), "Trimester": int(t),
                            "ClassInt": '<Category Source="Quorvel demo scheme" name="%s">'
                                        '<Description>%s</Description></Category>'
                                        % (esc(r["category"]), esc(r["text"]))})
        self.add("IntD2P", d2p)
        self.add("IntD2WOC", [{"ICRef": self.class_ref(lookup(self.classes, r["class"], r["_where"],
                                                              "class")["key"]),
                               "ClassInt": "<Advice>%s</Advice>" % esc(r["text"])}
                              for r in self.f.rows("childbearing.txt")])
        self.add("IntD2L", [{"ICRef": self.class_ref(lookup(self.classes, r["class"], r["_where"],
                                                            "class")["key"]),
                             "ClassInt": '<Advice level="%s">%s</Advice>'
                                         % (esc(r["advice"]), esc(r["text"]))}
                            for r in self.f.rows("lactation.txt")])

    def build_allergy(self):
        def sub_ref(s):
            return guid("substance", int(self.substances[s]["no"]))

        self.add("IntSubM", [{"MolRef": self.mol_ref(m), "SubRef": sub_ref(s)}
                             for m in self.molecules for s in self.substance_classes(m)])

        def memberships(table, field, kind, entries, molecules_of):
            self.add(table, [{field: guid(kind, e["no"]) if kind else e["ref"],
                              "SubRef": sub_ref(s), "MolRef": self.mol_ref(m)}
                             for e in entries for m in molecules_of(e)
                             for s in self.substance_classes(m)])

        memberships("IntSubA", "ACRef", "ac", self.acs.values(),
                    lambda e: [m for m, _, _ in e["ingredients"]])
        memberships("IntSubG", "ACGRef", "acg", self.acgs.values(), lambda e: e["molecules"])
        memberships("IntSubP", "ProdRef", None,
                    [{"ref": self.product_ref(k), "p": p} for k, p in self.products.items()],
                    lambda e: e["p"]["molecules"])
        memberships("IntSubGP", "GGPIRef", "ggpi", self.ggpis.values(),
                    lambda e: e["acg"]["molecules"])
        memberships("IntSubGI", "GIRef", "gi", self.gis.values(),
                    lambda e: [m for m, _, _ in e["ac"]["ingredients"]])
        memberships("IntSubSI", "SIRef", "si", self.sis.values(),
                    lambda e: [m for m, _, _ in e["gi"]["ac"]["ingredients"]])

        cross = []
        for r in self.f.rows("cross_sensitivity.txt"):
            a = lookup(self.substances, r["class"], r["_where"], "substance class")
            b = lookup(self.substances, r["class2"], r["_where"], "substance class")
            refs = ("<References><Reference>%s</Reference></References>" % esc(r["references"])
                    if r["references"] else "")
            for x, y in ((a, b), (b, a)):
                cross.append({"SubRef": sub_ref(x["key"]), "SubRef2": sub_ref(y["key"]),
                              "XRef": refs})
        self.add("IntSubC", cross)

    def build_doses(self):
        flags = {"nopaed": "NoPaedIa", "nogeri": "NoGeri", "spreg": "Spreg", "slact": "Slact",
                 "init": "Init", "maintain": "MainTain", "unlic": "Unlic", "hepa": "HepaImp",
                 "renal": "RenalImp", "idealwt": "IdealWt", "leanwt": "LeanWt"}
        limits = {"single": ("MxSnglV", "MxSnglU"), "mindaily": ("MnDailyV", "MnDailyU"),
                  "maxdaily": ("MxDailyV", "MxDailyU"), "absdaily": ("AbDailyV", "AbDailyU"),
                  "life": ("MxLifeV", "MxLifeU"), "mindur": ("MnDuraV", "MnDuraU"),
                  "maxdur": ("MxDuraV", "MxDuraU")}
        bands = {"weight": ("WeightFr", "WeightTo"), "bsa": ("BsaFromV", "BsaToV")}
        descriptions = {f["description"] for f in self.frequencies.values()}
        rows = []
        for r in self.f.rows("dose_profiles.txt"):
            where = r["_where"]
            c = lookup(self.classes, r["class"], where, "class")
            if c["kind"] != "R":
                raise FactError("%s: dose profiles belong to R classes" % where)
            row = {"ICRef": self.class_ref(c["key"]), "IndiRef": ZERO, "HL7Ref": ZERO,
                   "Name": "", "AgeBName": "", "Gender": "", "AgeFrVal": 0, "AgeToVal": 0,
                   "MnFreq": "", "MxFreq": ""}
            for fields in list(limits.values()) + list(bands.values()):
                for field in fields:
                    row[field] = ""
            for field in flags.values():
                row[field] = 0
            for pair in items(r["profile"]):
                if "=" not in pair:
                    raise FactError("%s: %r is not field=value" % (where, pair))
                name, value = (x.strip() for x in pair.split("=", 1))
                if name == "name":
                    row["Name"] = value
                elif name == "band":
                    row["AgeBName"] = value
                elif name == "gender":
                    row["Gender"] = value
                elif name == "indication":
                    row["IndiRef"] = guid("indication",
                                          int(lookup(self.indications, value, where,
                                                     "indication")["no"]))
                elif name == "form":
                    row["HL7Ref"] = guid("form", int(lookup(self.forms, value, where, "form")["no"]))
                elif name == "age":
                    low, high = value.split("-")
                    row["AgeFrVal"], row["AgeToVal"] = int(low), int(high)
                elif name in bands:
                    low, high = value.split("-")
                    row[bands[name][0]], row[bands[name][1]] = low, high
                elif name in limits:
                    parts = value.split()
                    if len(parts) != 2:
                        raise FactError("%s: %s needs a value and a unit" % (where, name))
                    row[limits[name][0]], row[limits[name][1]] = parts
                elif name in ("minfreq", "maxfreq"):
                    if value not in descriptions:
                        raise FactError("%s: unknown frequency %r" % (where, value))
                    row["MnFreq" if name == "minfreq" else "MxFreq"] = value
                elif name == "flags":
                    for flag in value.split():
                        row[lookup(flags, flag, where, "flag")] = 1
                else:
                    raise FactError("%s: unknown profile field %r" % (where, name))
            rows.append(row)
        self.add("IntDose", rows)

        self.add("Frequenc", [{"FreqDesc": f["description"],
                               "FreqGuid": guid("frequency", int(f["no"])),
                               "AmtHr": f["interval"], "PerAmtHr": f["period"]}
                              for f in self.frequencies.values()])
        convert = [{"EntityTp": "U", "Entity": u["from"], "NEntity": u["to"], "EntitRef": ZERO,
                    "Multiply": number_text(float(u["factor"]))}
                   for u in self.f.rows("units.txt")]
        convert += [{"EntityTp": "F", "Entity": f["description"], "NEntity": "hour",
                     "EntitRef": guid("frequency", int(f["no"])), "Multiply": f["interval"]}
                    for f in self.frequencies.values()]
        self.add("Convert", convert)

    # ---- stores ------------------------------------------------------------------------------

    def datafile(self, variant, language):
        build_id = BUILD_ID + ("" if variant == "demo" else variant[len("demo"):])
        return ('<Datafile buildID="%s" releaseDate="%s" name="Quorvel demonstration knowledge '
                'file" notice="%s"><Languages><Language code="%s"/></Languages>'
                % (build_id, RELEASE, esc(NOTICE), language))

    @staticmethod
    def collation_index_name(field, collation, default):
        return field if collation == default else (field[:4] + collation.capitalize())[:8]

    def table_settings(self):
        row = {}
        for table, c in COLLATED.items():
            default = c["collations"][0]
            children = "".join(
                element("CollationIndex", collation=k,
                        name=self.collation_index_name(c["field"], k, default),
                        **({} if k == default else {"parent": c["field"]}))
                for k in c["collations"])
            row[table] = '%s%s</TableSettings>' % (
                opening("TableSettings", collation=default, language=c["language"]), children)
        return row

    def collation_indices(self, c):
        default = c["collations"][0]
        return [{"name": self.collation_index_name(c["field"], k, default),
                 "sortKeys": {"field": c["field"], "language": c["language"], "collation": k}}
                for k in c["collations"]]

    def privileges(self):
        return [{"Request": r["request"]} for r in self.f.rows("privileges.txt")]

    def store(self, variant, language, with_privileges):
        tables = [{"name": "Datafile", "rows": [{"Datafile": self.datafile(variant, language)}]}]
        if with_privileges:
            tables.append({"name": "Priv", "rows": self.privileges()})
        tables.append({"name": "S_TabSet", "rows": [self.table_settings()]})
        for name, rows in self.tables.items():
            table = {"name": name, "rows": rows}
            if name in COLLATED:
                table["indices"] = self.collation_indices(COLLATED[name])
            tables.append(table)
        return {"comment": "Quorvel demonstration knowledge file (%s). %s Generated by "
                           "data/demo/make_demo.py from data/demo/facts; do not edit."
                           % (variant, NOTICE),
                "release": RELEASE, "tables": tables}

    def customizing(self):
        d2d, dcs = [], []

        def drug(text, where):
            if text == "any":
                return ZERO, ""
            kind, _, key = text.partition(":")
            if kind == "product":
                lookup(self.products, key, where, "product")
                return self.product_ref(key), "Product"
            if kind == "line":
                return guid("line", lookup(self.products, key, where, "product")["line_entry"]["no"]), \
                    "ProductLine"
            if kind == "molecule":
                lookup(self.molecules, key, where, "molecule")
                return self.mol_ref(key), "Molecule"
            raise FactError("%s: %r is not product:, line:, molecule: or any" % (where, text))

        def route(text, where):
            return ZERO if text == "any" else self.route_ref(
                lookup(self.routes, text, where, "route")["key"])

        for cells, where in self.f.cells("customizing.txt"):
            if cells[0] == "kind":
                continue
            if cells[0] == "d2d" and len(cells) == 8:
                ref1, type1 = drug(cells[1], where)
                ref2, type2 = drug(cells[2], where)
                d2d.append({"DrugRef1": ref1, "DrugRef2": ref2, "ROA1": route(cells[3], where),
                            "ROA2": route(cells[4], where), "MType1": type1, "MType2": type2,
                            "SevLevel": int(cells[5]), "DocLevel": int(cells[6]),
                            "Data": '<Severity ranking="2">Major</Severity>'
                                    '<Documentation ranking="2">Probable</Documentation>'
                                    "<Effect>%s</Effect>" % esc(cells[7])})
            elif cells[0] == "dcs" and len(cells) == 5:
                ref, _ = drug(cells[1], where)
                dcs.append({"DrugRef": ref,
                            "XMolRef": self.mol_ref(lookup(self.molecules, cells[2], where,
                                                           "molecule")["key"]),
                            "MolRef": self.mol_ref(lookup(self.molecules, cells[3], where,
                                                          "molecule")["key"]),
                            "ICRef": ZERO, "MType": cells[4]})
            else:
                raise FactError("%s: expected a d2d line of 8 cells or a dcs line of 5" % where)
        return {"comment": "Quorvel demonstration customizing file. %s Generated by "
                           "data/demo/make_demo.py; do not edit." % NOTICE,
                "release": RELEASE,
                "tables": [{"name": "CmD2D", "rows": d2d}, {"name": "CmDCS", "rows": dcs}]}


# ---- images ----------------------------------------------------------------------------------

def png(width, height, pixel):
    """An RGB PNG of the given size; pixel(x, y) gives (r, g, b)."""
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                   for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(image):
    width, height = int(image["width"]), int(image["height"])
    colours = [tuple(bytes.fromhex(c)) for c in image["colours"].split()]
    background = (255, 255, 255) if colours[0] != (255, 255, 255) else (90, 120, 160)
    shape = image["shape"]

    def pixel(x, y):
        cx, cy = (width - 1) / 2, (height - 1) / 2
        if shape == "tablet":
            inside = (x - cx) ** 2 + (y - cy) ** 2 <= (min(width, height) / 2 - 1) ** 2
            return colours[0] if inside else background
        if shape == "capsule":
            r = height / 2 - 1
            ex = min(max(x, r), width - 1 - r)
            inside = (x - ex) ** 2 + (y - cy) ** 2 <= r * r
            if not inside:
                return background
            return colours[0] if x < width / 2 else colours[1 % len(colours)]
        return colours[(x // 4 + y // 4) % len(colours)]

    return png(width, height, pixel)


# ---- main ------------------------------------------------------------------------------------

def write_json(path, doc):
    text = json.dumps(doc, ensure_ascii=False, indent=1) + "\n"
    # Rewriting an unchanged file would rebuild every store for nothing.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def write_bytes(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--facts", default=os.path.join(os.path.dirname(__file__), "facts"),
                        help="folder of the fact tables")
    parser.add_argument("--out", required=True, help="folder to write the sources and images to")
    args = parser.parse_args()
    try:
        demo = Demo(Facts(args.facts))
        demo.build()
        os.makedirs(os.path.join(args.out, "images"), exist_ok=True)
        for image in demo.images.values():
            write_bytes(os.path.join(args.out, "images", image["name"] + ".png"), draw(image))
        write_json(os.path.join(args.out, "demo.json"), demo.store("demo", "en", False))
        write_json(os.path.join(args.out, "demo-priv.json"), demo.store("demo-priv", "en", True))
        write_json(os.path.join(args.out, "demo-ru.json"),
                   demo.store("demo-ru", HEADER_LANGUAGES["ru"], False))
        write_json(os.path.join(args.out, "demo-zh.json"),
                   demo.store("demo-zh", HEADER_LANGUAGES["zh"], False))
        write_json(os.path.join(args.out, "demo-customizing.json"), demo.customizing())
    except FactError as e:
        print("make_demo.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
