// The Quorvel workbench: a single page over the daemon's own HTTP interface. It opens a server on
// a knowledge file of the daemon's data directories, sends it XML requests and renders the answers.
//
// Every text from the knowledge file, the URL or an answer reaches the page through textContent or
// attribute values, never as markup, and every value written into a request is XML-escaped. The
// whole state of a view lives in the URL, so each view can be reopened and shared as a link.
'use strict';

(() => {
  const PAGE = 20; // names per page of a catalogue search
  const PICK = 8; // suggestions under a picker's field
  const ORAL = '{0C000000-0000-0000-0000-000000000001}'; // the demonstration files' oral route

  // ---------------------------------------------------------------- small helpers

  function h(tag, attrs, ...children) {
    const el = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'class') el.className = value;
      else if (key === 'text') el.textContent = value;
      else if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
      else el.setAttribute(key, value === true ? '' : String(value));
    }
    append(el, children);
    return el;
  }

  function append(el, children) {
    for (const child of children.flat(Infinity)) {
      if (child === null || child === undefined || child === false) continue;
      el.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return el;
  }

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };
  const xmlEscape = (text) => String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  const attr = (el, name) => (el && el.getAttribute(name)) || '';
  const kids = (el, tag) => (el ? [...el.children].filter((c) => !tag || c.tagName === tag) : []);
  const kid = (el, tag) => kids(el, tag)[0] || null;
  const text = (el) => (el ? el.textContent.trim() : '');
  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  let unique = 0;
  const nextId = (stem) => `${stem}-${++unique}`;

  // A short message, shown for a few seconds and read out by screen readers.
  let statusTimer = 0;
  function status(message) {
    document.getElementById('status').textContent = message;
    clearTimeout(statusTimer);
    statusTimer = setTimeout(() => (document.getElementById('status').textContent = ''), 4000);
  }

  // ---------------------------------------------------------------- the daemon

  class NeedToken extends Error {}

  const engine = {
    token: sessionStorage.getItem('quorvel-token') || '',
    files: [],
    file: null, // {name, path}
    creator: '',
    server: '',
    info: null, // the Datafile element of the Initialize answer
    opening: null, // the exchange of that Initialize
    // {ref, name} of the file's routes of administration and indications, once doses need them
    lists: { RouteOfAdministration: [], Indication: [] },
  };

  async function http(method, path, body, accept = 'application/json') {
    const headers = { Accept: accept };
    if (body !== undefined) headers['Content-Type'] = 'application/xml';
    if (engine.token) headers.Authorization = `Bearer ${engine.token}`;
    const response = await fetch(path, { method, headers, body });
    if (response.status === 401) throw new NeedToken();
    return response;
  }

  const enc = (id) => encodeURIComponent(id);
  const serverPath = () => `/creators/${enc(engine.creator)}/servers/${enc(engine.server)}`;

  function parseXml(source) {
    if (!source) return null;
    const doc = new DOMParser().parseFromString(source, 'application/xml');
    return doc.getElementsByTagName('parsererror').length ? null : doc.documentElement;
  }

  // Opens a server on `file`, under this page's creator.
  async function open(file) {
    if (!engine.creator) {
      const made = await (await http('POST', '/creators')).json();
      engine.creator = made.creator;
    } else if (engine.server) {
      http('DELETE', serverPath()).catch(() => {});
    }
    engine.server = '';
    engine.file = file;
    engine.lists = { RouteOfAdministration: [], Indication: [] };
    const request = `<Initialize><DataFile path="${xmlEscape(file.path)}"/></Initialize>`;
    const response = await http('POST', `/creators/${enc(engine.creator)}/servers`, request);
    const answer = await response.json();
    if (!response.ok || !answer.guid) {
      const failure = parseXml(answer.resultinfo);
      const internal = failure && failure.getElementsByTagName('InternalError')[0];
      const reason = attr(internal, 'errorMessage').trim() || answer.error || `HTTP ${response.status}`;
      throw Object.assign(new Error(`The knowledge file ${file.name} could not be opened: ${reason}`), {
        exchange: { label: 'Initialize', request, info: answer.resultinfo || answer.error || '', result: answer.result || '' },
      });
    }
    engine.server = answer.guid;
    const data = parseXml(answer.resultinfo);
    engine.info = data ? kid(data, 'Datafile') : null;
    engine.opening = { label: 'Initialize (opening the file)', request, info: answer.resultinfo || '', result: answer.result || '' };
  }

  // Sends a request document; the exchange holds what went and what came back. A server the
  // daemon no longer knows (it restarted, or released it) is opened again once.
  async function ask(label, request, retried = false) {
    const response = await http('POST', `${serverPath()}/xml`, request);
    const body = await response.text();
    performance.mark('quorvel-answer');
    if (response.status === 404 && !retried) {
      engine.creator = '';
      await open(engine.file);
      return ask(label, request, true);
    }
    let answer = {};
    try {
      answer = JSON.parse(body);
    } catch {
      answer = { error: body };
    }
    const exchange = { label, request, info: answer.resultinfo || '', result: answer.result || '' };
    exchange.infoDoc = parseXml(exchange.info);
    exchange.resultDoc = parseXml(exchange.result);
    const exception = exchange.infoDoc && exchange.infoDoc.getElementsByTagName('Exception')[0];
    if (exception || !response.ok) {
      const internal = exception && exception.getElementsByTagName('InternalError')[0];
      exchange.error =
        attr(internal, 'errorMessage').trim() || text(exception) || answer.error || `HTTP ${response.status}`;
    }
    return exchange;
  }

  async function image(reference) {
    const request = `<Request><Content><Image><ByReference reference="${xmlEscape(reference)}"/></Image></Content></Request>`;
    const response = await http('POST', `${serverPath()}/binary`, request, 'application/octet-stream');
    if (!response.ok) return null;
    return URL.createObjectURL(await response.blob());
  }

  window.addEventListener('pagehide', () => {
    if (!engine.creator) return;
    const headers = engine.token ? { Authorization: `Bearer ${engine.token}` } : {};
    fetch(`/creators/${enc(engine.creator)}`, { method: 'DELETE', headers, keepalive: true }).catch(() => {});
    engine.creator = '';
  });

  // ---------------------------------------------------------------- the URL

  const params = () => new URLSearchParams(location.search);

  // A link within the workbench: the file stays in every URL so that a shared link opens the same.
  function href(values) {
    const out = new URLSearchParams();
    if (engine.file) out.set('file', engine.file.name);
    for (const [key, value] of Object.entries(values)) {
      for (const one of [].concat(value)) if (one !== '' && one !== undefined && one !== null) out.append(key, one);
    }
    const query = out.toString();
    return query ? `/?${query}` : '/';
  }

  function go(url, replace = false) {
    history[replace ? 'replaceState' : 'pushState'](null, '', url);
    render();
  }

  document.addEventListener('click', (event) => {
    const link = event.target.closest('a[href]');
    if (!link || event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const url = new URL(link.href, location.href);
    if (url.origin !== location.origin || url.pathname !== '/' || link.target) return;
    event.preventDefault();
    go(url.pathname + url.search);
  });
  window.addEventListener('popstate', () => render());

  // ---------------------------------------------------------------- the prescription

  // Products: {ref, name, taken, dose, unit, hours, days, route, indication}. In the URL: "new"
  // or "taken" entries of "reference~dose~unit~hours~days~route~indication~name" (the name last,
  // so it may hold any character; route and indication are references).
  const rx = {
    products: [],
    profile: { age: '', gender: '', weight: '', height: '', week: '', nursing: false },
    issues: [], // {ref, name}
    allergies: [], // {kind: 'Molecule' | 'SubstanceClass', ref, name}
    checks: { food: true, therapy: true, level: '3', ingredient: true, doses: false },
  };

  function splitEntry(entry, fields) {
    const parts = entry.split('~');
    const head = parts.slice(0, fields);
    return [...head, parts.slice(fields).join('~')];
  }

  function readRx(p) {
    rx.products = [];
    for (const key of ['new', 'taken']) {
      for (const entry of p.getAll(key)) {
        const [ref, dose, unit, hours, days, route, indication, name] = splitEntry(entry, 7);
        if (ref) rx.products.push({ ref, name: name || ref, taken: key === 'taken', dose, unit, hours, days, route, indication });
      }
    }
    const pr = rx.profile;
    for (const key of ['age', 'gender', 'weight', 'height', 'week']) pr[key] = p.get(key) || '';
    pr.nursing = p.get('nursing') === '1';
    rx.issues = p.getAll('issue').map((e) => splitEntry(e, 1)).map(([ref, name]) => ({ ref, name }));
    rx.allergies = p.getAll('allergy').map((e) => splitEntry(e, 2)).map(([kind, ref, name]) => ({
      kind: kind === 'Molecule' ? 'Molecule' : 'SubstanceClass', ref, name,
    }));
    const checks = p.get('checks');
    if (checks !== null) {
      const on = new Set(checks.split(','));
      Object.assign(rx.checks, { food: on.has('food'), therapy: on.has('therapy'), ingredient: on.has('ingredient'), doses: on.has('doses') });
    }
    rx.checks.level = /^[1-5]$/.test(p.get('level') || '') ? p.get('level') : '3';
  }

  function rxValues() {
    const entry = (x) => [x.ref, x.dose || '', x.unit || '', x.hours || '', x.days || '', x.route || '', x.indication || '', x.name].join('~');
    const pr = rx.profile;
    const checks = Object.entries(rx.checks).filter(([k, v]) => k !== 'level' && v).map(([k]) => k);
    return {
      view: 'rx',
      new: rx.products.filter((x) => !x.taken).map(entry),
      taken: rx.products.filter((x) => x.taken).map(entry),
      age: pr.age, gender: pr.gender, weight: pr.weight, height: pr.height, week: pr.week,
      nursing: pr.nursing ? '1' : '',
      issue: rx.issues.map((x) => `${x.ref}~${x.name}`),
      allergy: rx.allergies.map((x) => `${x.kind}~${x.ref}~${x.name}`),
      checks: checks.join(',') || 'none',
      level: rx.checks.therapy ? rx.checks.level : '',
    };
  }

  // The prescription travels with every link, so that browsing the catalogue keeps it.
  function saveRx() {
    sessionStorage.setItem('quorvel-rx', href(rxValues()));
    updateCount();
  }

  function updateCount() {
    const count = document.getElementById('rx-count');
    count.textContent = rx.products.length ? String(rx.products.length) : '';
    count.title = plural(rx.products.length, 'product');
  }

  function addProduct(ref, name, taken) {
    const known = rx.products.find((x) => x.ref === ref);
    if (known) known.taken = taken;
    else rx.products.push({ ref, name, taken, dose: '', unit: 'mg', hours: '', days: '', route: '', indication: '' });
    saveRx();
    status(`${name} ${taken ? 'added as already taken' : 'added to the prescription'}.`);
  }

  function interactionRequest() {
    const product = (x) => {
      let dosing = '';
      if (rx.checks.doses && x.dose) {
        // A dose is checked for one route; the first the file lists stands until one is chosen.
        const route = x.route || (engine.lists.RouteOfAdministration[0] || {}).ref;
        if (route) dosing += `<RouteOfAdministration reference="${xmlEscape(route)}"/>`;
        dosing += `<Dosing><Dose><Value>${xmlEscape(x.dose)}</Value><Unit>${xmlEscape(x.unit || 'mg')}</Unit></Dose>`;
        if (x.hours) dosing += `<Frequency><Hour>${xmlEscape(x.hours)}</Hour></Frequency>`;
        if (x.days) dosing += `<Duration><Day>${xmlEscape(x.days)}</Day></Duration>`;
        if (x.indication) dosing += `<Indications><Indication reference="${xmlEscape(x.indication)}"/></Indications>`;
        dosing += '</Dosing>';
      }
      return `<Product reference="${xmlEscape(x.ref)}" name="${xmlEscape(x.name)}">${dosing}</Product>`;
    };
    const list = (taken) => rx.products.filter((x) => x.taken === taken).map(product).join('');
    let out = `<Request><Interaction><Prescribing>${list(false)}</Prescribing><Prescribed>${list(true)}</Prescribed>`;
    if (rx.issues.length) {
      out += `<HealthIssues>${rx.issues.map((x) => `<HealthIssue reference="${xmlEscape(x.ref)}"/>`).join('')}</HealthIssues>`;
    }
    if (rx.allergies.length) {
      out += `<Allergies>${rx.allergies.map((x) => `<${x.kind} reference="${xmlEscape(x.ref)}"/>`).join('')}</Allergies>`;
    }
    if (rx.checks.food) out += '<Food/>';
    out += '<References/>';
    if (rx.checks.therapy) out += `<DuplicateTherapy level="${xmlEscape(rx.checks.level)}"/>`;
    if (rx.checks.ingredient) out += '<DuplicateIngredient/>';
    out += '</Interaction>';
    const pr = rx.profile;
    let profile = '';
    if (pr.gender) profile += `<Gender>${xmlEscape(pr.gender)}</Gender>`;
    if (pr.age) profile += `<Age><Year>${xmlEscape(pr.age)}</Year></Age>`;
    if (pr.weight) profile += `<Weight>${xmlEscape(pr.weight)}</Weight>`;
    if (pr.height) profile += `<Height>${xmlEscape(pr.height)}</Height>`;
    if (pr.week) profile += `<Pregnancy><Week>${xmlEscape(pr.week)}</Week></Pregnancy>`;
    if (pr.nursing) profile += '<Nursing>true</Nursing>';
    if (profile) out += `<PatientProfile>${profile}</PatientProfile>`;
    return `${out}</Request>`;
  }

  // ---------------------------------------------------------------- shared pieces of views

  // The exact documents of a view's exchanges with the engine, each with a copy button.
  function exchangePanel() {
    const body = h('div', { class: 'exchanges' });
    const panel = h('details', { class: 'xml' }, h('summary', { text: 'XML sent and received' }), body);
    // The view's own exchanges first, then the Initialize that opened the file.
    panel.show = (exchanges) => {
      body.replaceChildren(...[...exchanges, engine.opening].filter(Boolean).map((x) => h('section', { class: 'exchange' },
        h('h3', { text: x.label }),
        xmlBlock('Request', x.request), xmlBlock('Result information', x.info), xmlBlock('Result', x.result))));
    };
    return panel;
  }

  function xmlBlock(title, source) {
    const pre = h('pre', { tabindex: '0', text: source || '(empty)' });
    const button = h('button', { type: 'button', class: 'small', text: 'Copy', 'aria-label': `Copy the ${title.toLowerCase()}` });
    button.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(source);
      } catch {
        const area = h('textarea', { class: 'offscreen' });
        area.value = source;
        document.body.append(area);
        area.select();
        document.execCommand('copy');
        area.remove();
      }
      button.textContent = 'Copied';
      status(`${title} copied.`);
      setTimeout(() => (button.textContent = 'Copy'), 1500);
    });
    return h('div', { class: 'block' }, h('div', { class: 'block-head' }, h('h4', { text: title }), button), pre);
  }

  function errorBox(exchange) {
    return h('div', { class: 'error', role: 'alert' },
      h('h2', { text: 'The engine answered with an exception' }), h('p', { text: exchange.error }));
  }

  function view(title, ...children) {
    const main = document.getElementById('main');
    main.replaceChildren(h('h1', { text: title }));
    append(main, children);
    document.title = `${title} · Quorvel workbench`;
    for (const link of document.querySelectorAll('nav a[data-view]')) {
      const current = link.dataset.view === (params().get('view') === 'rx' ? 'rx' : 'catalogue');
      if (current) link.setAttribute('aria-current', 'page');
      else link.removeAttribute('aria-current');
    }
    return main;
  }

  // A text field whose suggestions come from List requests as one types. `search(text)` gives
  // [{ref, name, kind}]; picking one calls `pick(item)`.
  function picker({ label, placeholder, search, pick, actions }) {
    const id = nextId('pick');
    const input = h('input', { id, type: 'search', autocomplete: 'off', placeholder, 'aria-describedby': `${id}-hint` });
    const list = h('ul', { class: 'suggestions', 'aria-label': `${label}: suggestions` });
    let seq = 0;
    let timer = 0;
    const run = async () => {
      const mine = ++seq;
      const value = input.value.trim();
      if (!value) {
        list.replaceChildren();
        return;
      }
      const items = await search(value);
      if (mine !== seq) return;
      list.replaceChildren(...items.map((item) => h('li', {},
        h('span', { class: 'name', text: item.name }),
        item.kind ? h('span', { class: 'kind', text: item.kindLabel || item.kind }) : null,
        (actions || [{ text: 'Add', value: null }]).map((action) => h('button', {
          type: 'button', class: 'small', text: action.text, 'aria-label': `${action.text}: ${item.name}`,
          onclick: () => {
            pick(item, action.value);
            input.value = '';
            list.replaceChildren();
            input.focus();
          },
        })))));
      if (!items.length) list.append(h('li', { class: 'none', text: 'Nothing found.' }));
    };
    input.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(run, 120);
    });
    input.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowDown' && list.querySelector('button')) {
        event.preventDefault();
        list.querySelector('button').focus();
      }
    });
    list.addEventListener('keydown', (event) => moveFocus(event, list, 'button', input));
    return h('div', { class: 'picker' },
      h('label', { for: id, text: label }), input,
      h('span', { id: `${id}-hint`, class: 'offscreen', text: 'Suggestions appear below as you type.' }), list);
  }

  // Arrow keys move between the focusable elements of a list; up from the first returns to `back`.
  function moveFocus(event, list, selector, back) {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const items = [...list.querySelectorAll(selector)];
    const at = items.indexOf(document.activeElement);
    if (at < 0) return;
    event.preventDefault();
    const next = at + (event.key === 'ArrowDown' ? 1 : -1);
    if (next < 0) back.focus();
    else if (next < items.length) items[next].focus();
  }

  async function listByName(kind, value, from, count) {
    const request = `<Request><List><${kind}><ByName>${xmlEscape(value)}</ByName></${kind}>` +
      `<Select><Filter><Range from="${from}" to="${from + count}"/></Filter></Select></List></Request>`;
    const exchange = await ask(`List ${kind} by name`, request);
    const list = exchange.resultDoc && exchange.resultDoc.getElementsByTagName('List')[0];
    exchange.items = kids(list).map((el) => ({ kind: el.tagName, ref: attr(el, 'reference'), name: attr(el, 'name'), code: attr(el, 'code') }));
    exchange.total = Number(attr(list, 'total')) || 0;
    return exchange;
  }

  // ---------------------------------------------------------------- catalogue

  let lastSearch = '/';

  function catalogue(p) {
    const query = p.get('q') || '';
    const page = Math.max(0, Math.floor(Number(p.get('page')) || 0));
    const panel = exchangePanel();
    const input = h('input', { id: 'q', type: 'search', value: query, autocomplete: 'off', spellcheck: 'false', 'aria-controls': 'results', 'aria-describedby': 'q-hint' });
    const summary = h('p', { id: 'count', class: 'count-line', 'aria-live': 'polite' });
    const results = h('ol', { id: 'results', class: 'results', start: String(page * PAGE + 1) });
    const pager = h('nav', { class: 'pager', 'aria-label': 'Pages of results' });
    view('Catalogue',
      h('form', { role: 'search', class: 'search', onsubmit: (e) => e.preventDefault() },
        h('label', { for: 'q', text: 'Search products by name' }), input,
        h('p', { id: 'q-hint', class: 'hint', text: 'Names start with what you type; % stands for any text. Press / to come back here, arrow keys to move through the results.' })),
      summary, results, pager, panel);

    let seq = 0;
    const search = async (value, at) => {
      const mine = ++seq;
      lastSearch = href({ q: value, page: at || '' });
      if (!value.trim()) {
        summary.textContent = 'Type the start of a product name.';
        results.replaceChildren();
        pager.replaceChildren();
        return;
      }
      const exchange = await listByName('Product', value, at * PAGE, PAGE);
      if (mine !== seq) return;
      panel.show([exchange]);
      if (exchange.error) {
        summary.replaceChildren(errorBox(exchange));
        results.replaceChildren();
        pager.replaceChildren();
        return;
      }
      const { total, items } = exchange;
      if (!total) summary.textContent = `No product name starts with “${value}”.`;
      else if (!items.length) summary.textContent = `There are only ${plural(total, 'product')}; this page is past them.`;
      else summary.textContent = `${at * PAGE + 1}–${at * PAGE + items.length} of ${plural(total, 'product')}`;
      results.start = at * PAGE + 1;
      // Results that arrive while one of the previous ones has the focus keep it at the same row.
      const focusedRow = [...results.querySelectorAll('a')].indexOf(document.activeElement);
      results.replaceChildren(...items.map((item) => h('li', {},
        h('a', { href: href({ product: item.ref }), text: item.name }),
        item.code ? h('span', { class: 'code', text: item.code }) : null,
        h('span', { class: 'actions' },
          h('button', { type: 'button', class: 'small', text: 'Prescribe', 'aria-label': `Prescribe ${item.name}`, onclick: () => addProduct(item.ref, item.name, false) }),
          h('button', { type: 'button', class: 'small quiet', text: 'Already taken', 'aria-label': `${item.name} is already taken`, onclick: () => addProduct(item.ref, item.name, true) })))));
      const pageLink = (label, to, enabled) => enabled
        ? h('a', { href: href({ q: value, page: to || '' }), class: 'button', text: label, rel: to > at ? 'next' : 'prev' })
        : h('span', { class: 'button disabled', 'aria-disabled': 'true', text: label });
      pager.replaceChildren(pageLink('Previous', at - 1, at > 0), pageLink('Next', at + 1, (at + 1) * PAGE < total));
      if (focusedRow >= 0) (results.querySelectorAll('a')[focusedRow] || input).focus();
      // From the answer to the results in the page, and to the first moment after the frame that
      // shows them has been painted.
      performance.mark('quorvel-results');
      performance.measure('quorvel-render', 'quorvel-answer', 'quorvel-results');
      requestAnimationFrame(() => setTimeout(() => {
        performance.mark('quorvel-painted');
        performance.measure('quorvel-paint', 'quorvel-answer', 'quorvel-painted');
        document.body.dataset.results = String(mine);
      }, 0));
    };

    let timer = 0;
    input.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        history.replaceState(null, '', href({ q: input.value }));
        search(input.value, 0).catch(failed);
      }, 80);
    });
    input.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowDown' && results.querySelector('a')) {
        event.preventDefault();
        results.querySelector('a').focus();
      }
    });
    results.addEventListener('keydown', (event) => moveFocus(event, results, 'a', input));
    if (!p.has('product')) input.focus();
    return search(query, page);
  }

  // ---------------------------------------------------------------- product

  const SECTIONS = [
    ['Items', 'Items'], ['Packages', 'Packages'], ['Companies', 'Companies'],
    ['AtcClassifications', 'ATC codes'], ['TherapeuticClasses', 'Therapeutic classes'], ['Identifiers', 'Identifiers'],
  ];

  async function productView(reference) {
    const request = `<Request><Detail><Product reference="${xmlEscape(reference)}"><Items/><Packages/><Images/>` +
      '<TherapeuticClasses/><ATCCodes/><Companies/><Identifiers/><Documents/></Product></Detail></Request>';
    const exchange = await ask('Detail', request);
    const panel = exchangePanel();
    panel.show([exchange]);
    const back = h('a', { href: lastSearch, class: 'back', text: '← Back to the search' });
    if (exchange.error) {
      view('Error', back, errorBox(exchange), panel);
      return;
    }
    const product = exchange.resultDoc && exchange.resultDoc.getElementsByTagName('Product')[0];
    if (!product) {
      notFound(`No product has the reference ${reference} in this knowledge file.`, panel);
      return;
    }
    const name = attr(product, 'name');
    const facts = h('dl', { class: 'facts' });
    const fact = (term, value) => value && facts.append(h('dt', { text: term }), h('dd', { text: value }));
    fact('Code', attr(product, 'code'));
    fact('Product line', attr(kid(product, 'ProductLine'), 'name'));
    fact('Type', attr(kid(product, 'ProductType'), 'name'));
    fact('Form', attr(kid(product, 'Form'), 'name'));
    fact('Off the market', attr(product, 'offMarket') === 'true' ? 'yes' : 'no');
    fact('Reference', reference);
    const sections = SECTIONS.map(([tag, title]) => {
      const items = kids(kid(product, tag));
      if (!items.length) return null;
      return h('section', { class: 'detail' }, h('h2', { text: title }), h('ul', {}, items.map((el) => h('li', {},
        attr(el, 'name') || attr(el, 'value'),
        attr(el, 'code') ? h('span', { class: 'code', text: attr(el, 'code') }) : null,
        attr(el, 'type') ? h('span', { class: 'kind', text: attr(el, 'type') }) : null,
        kids(kid(el, 'Routes')).map((r) => h('span', { class: 'kind', text: attr(r, 'name') }))))));
    });
    const images = kids(kid(product, 'Images'));
    const gallery = images.length ? h('section', { class: 'detail' }, h('h2', { text: 'Images' }), h('div', { class: 'gallery' },
      images.map((el) => {
        const img = h('img', { alt: attr(el, 'name'), width: '96', height: '96' });
        img.addEventListener('load', () => URL.revokeObjectURL(img.src));
        image(attr(el, 'reference')).then((url) => url && (img.src = url)).catch(() => {});
        return h('figure', {}, img, h('figcaption', { text: attr(el, 'name') }));
      }))) : null;
    const documents = kids(kid(product, 'Documents'));
    view(name, back,
      h('p', { class: 'actions' },
        h('button', { type: 'button', text: 'Prescribe', onclick: () => addProduct(reference, name, false) }),
        h('button', { type: 'button', class: 'quiet', text: 'Already taken', onclick: () => addProduct(reference, name, true) })),
      kid(product, 'Notice') ? h('p', { class: 'notice', text: text(kid(product, 'Notice')) }) : null,
      facts, sections, gallery,
      documents.length ? h('section', { class: 'detail' }, h('h2', { text: 'Documents' }), documents.map(documentView)) : null,
      panel);
  }

  // A stored document: titled parts become headings, texts paragraphs.
  function documentView(el) {
    const body = kids(el)[0];
    const part = (node, depth) => {
      const title = attr(node, 'title');
      const children = kids(node);
      if (!children.length) {
        return title
          ? h('div', { class: 'part' }, h(`h${Math.min(depth, 6)}`, { text: title }), h('p', { text: text(node) }))
          : h('p', { class: node.tagName === 'Notice' ? 'notice' : null, text: text(node) });
      }
      return h('div', { class: 'part' }, title ? h(`h${Math.min(depth, 6)}`, { text: title }) : null,
        children.map((c) => part(c, depth + 1)));
    };
    return h('article', { class: 'document' }, body ? part(body, 3) : null);
  }

  // ---------------------------------------------------------------- screening findings

  const KINDS = [
    ['drug', 'Drug–drug interactions'], ['health', 'Health issues'], ['allergy', 'Allergies'],
    ['cross', 'Cross-sensitivities'], ['pregnancy', 'Pregnancy'], ['lactation', 'Lactation'],
    ['food', 'Food'], ['therapy', 'Duplicate therapy'], ['ingredient', 'Duplicate ingredients'], ['dose', 'Doses'],
  ];
  const RANK_LABEL = { 1: 'Contraindicated', 2: 'Major', 3: 'Moderate', 4: 'Minor', 5: 'Information' };

  // Findings of an Interaction answer: {kind, rank (1 most severe), label, title, drugs, lines}.
  function findings(result, names) {
    const out = [];
    const nameOf = (el) => attr(el, 'name') || names.get(attr(el, 'reference')) || attr(el, 'reference');
    const lines = (el, tags) => tags.map((tag) => [tag, text(kid(el, tag))]).filter(([, t]) => t);
    const classCard = (el, ctx) => {
      const severity = kid(el, 'Severity');
      const rank = Number(attr(severity, 'ranking')) || 4;
      const involved = [...el.getElementsByTagName('PrescribingMolecule'), ...el.getElementsByTagName('Molecule')].map(nameOf);
      const documentation = kid(el, 'Documentation');
      out.push({
        kind: ctx.kind || 'drug', rank, label: text(severity) || RANK_LABEL[rank],
        title: ctx.about || [...new Set(involved)].join(' + '),
        drugs: ctx.drugs,
        lines: [...lines(el, ['Effect', 'Mechanism', 'Management']),
          ...(documentation ? [['Documentation', text(documentation)]] : []),
          ...kids(kid(el, 'References')).map((r) => ['Reference', text(r)])],
      });
    };
    const walk = (el, ctx) => {
      for (const c of kids(el)) {
        switch (c.tagName) {
          case 'Interaction': case 'Route':
            walk(c, ctx);
            break;
          case 'Product':
            // Each pair of drugs is answered from both sides; the mirrored copy is left out.
            if (attr(c, 'Mirror') !== 'true') walk(c, { ...ctx, drugs: [...ctx.drugs, nameOf(c)] });
            break;
          case 'HealthIssue':
            walk(c, { ...ctx, kind: 'health', about: nameOf(c) });
            break;
          case 'FoodClass':
            walk(c, { ...ctx, kind: 'food', about: nameOf(c) });
            break;
          case 'ClassInteraction':
            classCard(c, ctx);
            break;
          case 'Pregnancy': {
            const categories = kids(c, 'Category');
            const worst = categories.map((k) => attr(k, 'name')).sort().reverse()[0] || '';
            const rank = { X: 1, D: 2, C: 3 }[worst] || 4;
            out.push({
              kind: 'pregnancy', rank, label: `Category ${categories.map((k) => attr(k, 'name')).join(', ')}`,
              title: attr(kid(c, 'PrescribingInteractionClass'), 'name'), drugs: ctx.drugs,
              lines: categories.map((k) => [`${attr(k, 'Source')} ${attr(k, 'name')}`.trim(), text(kid(k, 'Description'))]),
            });
            break;
          }
          case 'Lactation': {
            const advice = kid(c, 'Advice');
            const level = attr(advice, 'level');
            out.push({
              kind: 'lactation', rank: { compatible: 4, caution: 3 }[level] || 2, label: level || 'Advice',
              title: attr(kid(c, 'PrescribingInteractionClass'), 'name'), drugs: ctx.drugs, lines: [['Advice', text(advice)]],
            });
            break;
          }
          case 'Allergy':
            for (const a of kids(c)) {
              const cross = kid(a, 'CrossSensitive');
              if (cross) {
                const sides = kids(cross).filter((k) => k.tagName !== 'References');
                out.push({
                  kind: 'cross', rank: 2, label: 'Cross-sensitivity', title: `Allergy to ${nameOf(a)}`, drugs: ctx.drugs,
                  lines: sides.map((k) => [k.tagName.replace(/([a-z])([A-Z])/g, '$1 $2'),
                    [nameOf(k), ...kids(k).map(nameOf)].join(': ')]),
                });
              } else {
                out.push({
                  kind: 'allergy', rank: 1, label: 'Allergy', title: `Allergy to ${nameOf(a)}`, drugs: ctx.drugs,
                  lines: kids(a).map((k) => [k.tagName.replace(/([a-z])([A-Z])/g, '$1 $2'), [nameOf(k), ...kids(k).map(nameOf)].join(': ')]),
                });
              }
            }
            break;
          case 'DuplicateTherapy':
            for (const warning of kids(c, 'Warning')) {
              const level = Number(attr(warning, 'Level')) || 3;
              for (const dup of kids(warning, 'Duplicate')) {
                out.push({
                  kind: 'therapy', rank: level <= 1 ? 2 : level === 2 ? 3 : 4, label: `Level ${level}`,
                  title: `Same ATC group ${attr(dup, 'ATCCode')}`, drugs: kids(dup, 'Product').map(nameOf), lines: [],
                });
              }
            }
            break;
          case 'DuplicateIngredient':
            for (const warning of kids(c, 'Warning')) {
              for (const molecule of kids(warning, 'Molecule')) {
                out.push({
                  kind: 'ingredient', rank: 2, label: `Level ${attr(warning, 'Level') || 1}`, title: nameOf(molecule),
                  drugs: kids(molecule, 'Product').map(nameOf), lines: kids(molecule, 'Note').map((n) => ['Note', text(n)]),
                });
              }
            }
            break;
          case 'DoseCheck': case 'CombinedDoseCheck':
            for (const subject of kids(c)) {
              if (subject.tagName === 'CombinedDoseCheck') {
                walk({ children: [subject] }, ctx);
                continue;
              }
              const combined = subject.tagName === 'Molecule';
              const drugs = combined ? kids(subject, 'Product').map(nameOf) : [nameOf(subject)];
              for (const warning of kids(kid(subject, 'Warnings'), 'Warning')) {
                const id = attr(warning, 'id');
                const message = kid(warning, 'Message') ? text(kid(warning, 'Message')) : text(warning);
                const [rank, label] = doseKind(id);
                out.push({
                  kind: 'dose', rank, label,
                  title: combined ? `${nameOf(subject)}, all products together` : nameOf(subject),
                  drugs: combined ? drugs : [],
                  lines: [['', message.replace(/\s*\n\s*/g, ' ')]],
                });
              }
            }
            break;
          default:
        }
      }
    };
    walk(result, { drugs: [] });
    return out;
  }

  // The ranking and label of a dose warning, from its message identifier.
  function doseKind(id) {
    if (/CONTRAINDICATED/.test(id)) return [1, 'Contraindicated'];
    if (/_ADJ_/.test(id)) return [5, 'Note'];
    if (/FREQUENCY/.test(id)) return [2, 'Frequency'];
    if (/DURATION/.test(id)) return [3, 'Duration'];
    if (/_MAX_/.test(id)) return [2, 'Above the maximum'];
    if (/_MIN_/.test(id)) return [3, 'Below the minimum'];
    return [3, 'Dose warning'];
  }

  function card(f) {
    return h('article', { class: `card rank-${f.rank}` },
      h('header', {}, h('span', { class: 'badge', text: f.label }), h('h3', { text: f.title || '' })),
      f.drugs.length ? h('p', { class: 'drugs' }, h('span', { class: 'offscreen', text: 'Drugs: ' }), f.drugs.join(' · ')) : null,
      f.lines.length ? h('dl', {}, f.lines.map(([term, value]) => [term ? h('dt', { text: term }) : null, h('dd', { text: value })])) : null);
  }

  function findingsView(list) {
    if (!list.length) return h('p', { class: 'count-line', text: 'No findings for this prescription.' });
    const groups = KINDS.map(([kind, title]) => [title, list.filter((f) => f.kind === kind).sort((a, b) => a.rank - b.rank)])
      .filter(([, items]) => items.length);
    return h('div', { class: 'findings' },
      h('p', { class: 'count-line', text: `${plural(list.length, 'finding')} of ${plural(groups.length, 'kind')}` }),
      groups.map(([title, items]) => h('section', { class: 'group' },
        h('h2', {}, title, h('span', { class: 'count', text: String(items.length) })), h('div', { class: 'cards' }, items.map(card)))));
  }

  // ---------------------------------------------------------------- prescription

  // The routes of administration and indications of the open file, for dose checks; a file's
  // first thousand of each.
  async function loadDoseLists() {
    for (const kind of Object.keys(engine.lists)) {
      if (engine.lists[kind].length) continue;
      const exchange = await ask(`List ${kind}`,
        `<Request><List><${kind}/><Select><Filter><Range from="0" to="1000"/></Filter></Select></List></Request>`);
      const list = exchange.resultDoc && exchange.resultDoc.getElementsByTagName('List')[0];
      engine.lists[kind] = kids(list).map((el) => ({ ref: attr(el, 'reference'), name: attr(el, 'name') }));
    }
  }

  async function prescription(p) {
    readRx(p);
    saveRx();
    const panel = exchangePanel();
    const results = h('div', { id: 'findings', 'aria-live': 'polite' });
    const sync = () => {
      saveRx();
      history.replaceState(null, '', href(rxValues()));
    };
    const medicines = h('ul', { class: 'medicines' });
    // Every product has the same fields; their labels name the product for screen readers.
    const labelFor = (id, label, x) => h('label', { for: id }, label, h('span', { class: 'offscreen', text: ` (${x.name})` }));
    const drawMedicines = () => {
      medicines.replaceChildren(...rx.products.map((x, i) => {
        const field = (key, label, type = 'number', size = 5) => {
          const id = nextId('dose');
          const input = h('input', { id, type, value: x[key] || '', size, min: type === 'number' ? '0' : null, step: 'any' });
          input.addEventListener('input', () => {
            x[key] = input.value.trim();
            sync();
          });
          return h('span', { class: 'field' }, labelFor(id, label, x), input);
        };
        const taken = h('input', { type: 'checkbox', id: nextId('taken'), checked: x.taken });
        taken.addEventListener('change', () => {
          x.taken = taken.checked;
          taken.closest('li').classList.toggle('taken', x.taken);
          sync();
        });
        return h('li', { class: x.taken ? 'taken' : null },
          h('div', { class: 'med-head' },
            h('span', { class: 'name', text: x.name }),
            h('span', { class: 'field' }, taken, labelFor(taken.id, 'already taken', x)),
            h('button', { type: 'button', class: 'small quiet', text: 'Remove', 'aria-label': `Remove ${x.name}`, onclick: () => {
              rx.products.splice(i, 1);
              sync();
              drawMedicines();
              status(`${x.name} removed.`);
            } })),
          rx.checks.doses ? h('div', { class: 'dose' }, field('dose', 'Dose'), field('unit', 'Unit', 'text', 4),
            field('hours', 'Every (hours)'), field('days', 'For (days)'),
            choice(x, 'route', 'RouteOfAdministration', 'Route'), choice(x, 'indication', 'Indication', 'Indication', 'not given')) : null);
      }));
      if (!rx.products.length) medicines.append(h('li', { class: 'none', text: 'No products yet: add them here or from the catalogue.' }));
    };

    const choice = (x, key, kind, label, none) => {
      const id = nextId(key);
      const options = engine.lists[kind].map((r) => h('option', { value: r.ref, text: r.name, selected: x[key] === r.ref }));
      const select = h('select', { id }, none ? h('option', { value: '', text: none }) : null, options);
      select.addEventListener('change', () => {
        x[key] = select.value;
        sync();
      });
      return h('span', { class: 'field' }, labelFor(id, label, x), select);
    };

    const chips = (items, removeLabel) => {
      const list = h('ul', { class: 'chips' });
      const draw = () => list.replaceChildren(...items.map((x, i) => h('li', {}, x.name,
        h('button', { type: 'button', class: 'chip-x', text: '×', 'aria-label': `${removeLabel} ${x.name}`, onclick: () => {
          items.splice(i, 1);
          sync();
          draw();
        } }))));
      draw();
      list.draw = draw;
      return list;
    };
    const issueChips = chips(rx.issues, 'Remove the health issue');
    const allergyChips = chips(rx.allergies, 'Remove the allergy');

    const pr = rx.profile;
    const profileField = (key, label, attrs = {}) => {
      const id = `profile-${key}`;
      const input = h('input', { id, type: 'number', min: '0', value: pr[key], ...attrs });
      input.addEventListener('input', () => {
        pr[key] = input.value.trim();
        sync();
      });
      return h('div', { class: 'field' }, h('label', { for: id, text: label }), input);
    };
    const gender = h('select', { id: 'profile-gender' },
      [['', 'not given'], ['f', 'female'], ['m', 'male']].map(([v, t]) => h('option', { value: v, text: t, selected: pr.gender === v })));
    gender.addEventListener('change', () => {
      pr.gender = gender.value;
      sync();
    });
    const check = (key, label) => {
      const id = `check-${key}`;
      const box = h('input', { id, type: 'checkbox', checked: key === 'nursing' ? pr.nursing : rx.checks[key] });
      box.addEventListener('change', () => {
        if (key === 'nursing') pr.nursing = box.checked;
        else rx.checks[key] = box.checked;
        sync();
        if (key === 'doses') loadDoseLists().then(drawMedicines).catch(failed);
      });
      return h('div', { class: 'field check' }, box, h('label', { for: id, text: label }));
    };
    const level = h('select', { id: 'check-level' }, ['1', '2', '3', '4', '5'].map((v) => h('option', { value: v, text: v, selected: rx.checks.level === v })));
    level.addEventListener('change', () => {
      rx.checks.level = level.value;
      sync();
    });

    let screening = null;
    let lookups = [];
    const searchNames = async (kinds, value) => {
      const answers = await Promise.all(kinds.map(([kind]) => listByName(kind, value, 0, PICK)));
      lookups = answers;
      panel.show([screening, ...lookups].filter(Boolean));
      return answers.flatMap((a, i) => a.items.map((item) => ({ ...item, kindLabel: kinds.length > 1 ? kinds[i][1] : '' })));
    };

    const run = h('button', { type: 'submit', id: 'run', class: 'primary', text: 'Run the screening' });
    const form = h('form', { class: 'rx', onsubmit: async (event) => {
      event.preventDefault();
      if (!rx.products.length) {
        results.replaceChildren(h('p', { class: 'error', role: 'alert', text: 'Add at least one product first.' }));
        return;
      }
      run.disabled = true;
      status('Screening…');
      try {
        const exchange = await ask('Interaction', interactionRequest());
        screening = exchange;
        panel.show([screening, ...lookups]);
        if (exchange.error) {
          results.replaceChildren(errorBox(exchange));
        } else {
          const names = new Map(rx.products.map((x) => [x.ref, x.name]));
          const list = findings(exchange.resultDoc, names);
          results.replaceChildren(findingsView(list));
          status(`${plural(list.length, 'finding')}.`);
          document.body.dataset.screened = String(Date.now());
        }
      } finally {
        run.disabled = false;
      }
    } },
    h('div', { class: 'columns' },
      h('fieldset', {}, h('legend', { text: 'Medicines' }), medicines,
        picker({
          label: 'Add a product', placeholder: 'Product name',
          search: (v) => searchNames([['Product', 'product']], v),
          actions: [{ text: 'Prescribe', value: false }, { text: 'Already taken', value: true }],
          pick: (item, taken) => {
            addProduct(item.ref, item.name, taken);
            sync();
            drawMedicines();
          },
        })),
      h('fieldset', {}, h('legend', { text: 'Patient' }),
        h('div', { class: 'grid' }, profileField('age', 'Age (years)', { max: '130' }),
          h('div', { class: 'field' }, h('label', { for: 'profile-gender', text: 'Gender' }), gender),
          profileField('weight', 'Weight (kg)', { step: 'any' }), profileField('height', 'Height (cm)', { step: 'any' }),
          profileField('week', 'Pregnancy week', { max: '45' }), check('nursing', 'Breast-feeding')),
        picker({
          label: 'Health issues', placeholder: 'Health issue',
          search: (v) => searchNames([['HealthIssue', 'health issue']], v),
          pick: (item) => {
            if (!rx.issues.some((x) => x.ref === item.ref)) rx.issues.push({ ref: item.ref, name: item.name });
            sync();
            issueChips.draw();
          },
        }), issueChips,
        picker({
          label: 'Allergies', placeholder: 'Substance class or molecule',
          search: (v) => searchNames([['SubstanceClass', 'substance class'], ['Molecule', 'molecule']], v),
          pick: (item) => {
            if (!rx.allergies.some((x) => x.ref === item.ref)) rx.allergies.push({ kind: item.kind, ref: item.ref, name: item.name });
            sync();
            allergyChips.draw();
          },
        }), allergyChips),
      h('fieldset', {}, h('legend', { text: 'Checks' }),
        check('food', 'Food'), check('therapy', 'Duplicate therapy'),
        h('div', { class: 'field' }, h('label', { for: 'check-level', text: 'Duplicate therapy: ATC level' }), level),
        check('ingredient', 'Duplicate ingredients'), check('doses', 'Doses (give a dose for each product)'))),
    h('p', { class: 'actions' }, run,
      h('button', { type: 'button', class: 'quiet', id: 'share', text: 'Copy a link to this prescription', onclick: async () => {
        sync();
        const link = location.href;
        try {
          await navigator.clipboard.writeText(link);
          status('Link copied.');
        } catch {
          status(link);
        }
      } }),
      h('a', { href: '/?view=rx&checks=food,therapy,ingredient&level=3', class: 'button quiet', text: 'Start over' })));
    if (rx.checks.doses) await loadDoseLists();
    drawMedicines();
    const example = showcaseLink();
    view('Prescription', example, form, results, panel);
    if (p.get('run') === '1' || (rx.products.length && p.has('new'))) return form.requestSubmit();
    return undefined;
  }

  // On the demonstration files, the screening and dosing showcases (data/demo/requests) as links.
  function showcaseLink() {
    if (!attr(engine.info, 'buildID').startsWith('quorvel-demo')) return null;
    const product = (n, name, dose = '', hours = '', days = '', indication = '') =>
      `{05000000-0000-0000-0000-0000000000${n}}~${dose}~mg~${hours}~${days}~${dose ? ORAL : ''}~${indication}~${name}`;
    const screening = href({
      view: 'rx',
      new: [product(31, 'Omeprazole Demofarm 20 mg gastro-resistant capsules'),
        product('09', 'Clarithromycin Examplia 500 mg film-coated tablets'), product(11, 'Amoxicillin Demofarm 500 mg capsules')],
      taken: [product('01', 'Warfarin Demofarm 5 mg tablets'), product('03', 'Acetylsalicylic acid Examplia 100 mg gastro-resistant tablets'),
        product('07', 'Simvastatin Demofarm 40 mg film-coated tablets'), product(21, 'Paracetamol Demofarm 500 mg tablets'),
        product(22, 'Paracetamol Samplewell 500 mg tablets')],
      age: '34', gender: 'f', weight: '64', height: '168', week: '13', nursing: '1',
      issue: '{10000000-0000-0000-0000-000000000001}~Peptic ulcer',
      allergy: ['SubstanceClass~{02000000-0000-0000-0000-000000000001}~Penicillins', 'Molecule~{01000000-0000-0000-0000-000000000019}~Ibuprofen'],
      checks: 'food,therapy,ingredient', level: '3',
    });
    const dosing = href({
      view: 'rx',
      new: [product(12, 'Amoxicillin Demofarm 250 mg/5 ml powder for oral suspension', '250', '8', '3', '{0F000000-0000-0000-0000-000000000002}'),
        product(23, 'Paracetamol Demofarm 120 mg/5 ml oral suspension', '360', '4', '3')],
      taken: [product(53, 'Methotrexate Demofarm 2.5 mg tablets', '10', '24', '', '{0F000000-0000-0000-0000-000000000011}'), product(22, 'Paracetamol Samplewell 500 mg tablets', '500', '6'),
        product('04', 'Acetylsalicylic acid Samplewell 500 mg tablets', '500', '6')],
      age: '8', gender: 'm', weight: '26', height: '128', checks: 'ingredient,doses',
    });
    return h('p', { class: 'hint' }, 'Try the demonstration data’s ', h('a', { href: screening, text: 'screening showcase' }),
      ' or its ', h('a', { href: dosing, text: 'dosing showcase' }), '.');
  }

  // ---------------------------------------------------------------- views without data

  function notFound(message, panel) {
    view('Not found', h('p', { text: message }), h('p', {}, h('a', { href: href({}), text: 'Go to the catalogue' })), panel || null);
    document.body.dataset.view = 'not-found';
  }

  function failed(error) {
    if (error instanceof NeedToken) {
      askToken();
      return;
    }
    const panel = exchangePanel();
    if (error.exchange) panel.show([error.exchange]);
    view('Error', h('div', { class: 'error', role: 'alert' }, h('h2', { text: 'The request failed' }), h('p', { text: error.message })),
      h('p', {}, h('a', { href: '/', text: 'Start again' })), error.exchange ? panel : null);
  }

  function askToken() {
    const input = h('input', { id: 'token', type: 'password', autocomplete: 'off', required: true });
    view('Access token',
      h('p', { text: 'This daemon asks every client for its access token. It is kept in this tab only (session storage).' }),
      h('form', { class: 'search', onsubmit: (event) => {
        event.preventDefault();
        engine.token = input.value.trim();
        sessionStorage.setItem('quorvel-token', engine.token);
        start();
      } }, h('label', { for: 'token', text: 'Token' }), input, h('button', { type: 'submit', class: 'primary', text: 'Continue' })));
    input.focus();
  }

  // ---------------------------------------------------------------- start and routing

  async function render() {
    const p = params();
    document.body.dataset.view = '';
    if (location.pathname !== '/') {
      notFound(`Nothing is served at ${location.pathname}.`);
      return;
    }
    try {
      const wanted = p.get('file');
      const file = engine.files.find((f) => f.name === wanted) || engine.file;
      if (file !== engine.file || !engine.server) {
        await open(file);
        showFile();
      }
      const viewName = p.get('view');
      if (viewName === 'rx') {
        document.body.dataset.view = 'rx';
        await prescription(p);
      } else if (viewName) {
        notFound(`There is no view called “${viewName}”.`);
      } else if (p.has('product')) {
        document.body.dataset.view = 'product';
        await productView(p.get('product'));
      } else {
        document.body.dataset.view = 'catalogue';
        await catalogue(p);
      }
    } catch (error) {
      failed(error);
    }
    // A view that replaced the focused control hands the focus to its content, where a screen
    // reader starts reading and the next Tab continues.
    if (!document.activeElement || document.activeElement === document.body) {
      document.getElementById('main').focus({ preventScroll: true });
    }
  }

  function fileLabel(file) {
    const language = sessionStorage.getItem(`quorvel-language:${file.path}`);
    return language ? `${file.name} · ${language}` : file.name;
  }

  function showFile() {
    const select = document.getElementById('file');
    select.value = engine.file.path;
    const code = attr(kid(engine.info, 'Languages') && kid(kid(engine.info, 'Languages'), 'Language'), 'code');
    let language = code;
    try {
      language = `${new Intl.DisplayNames(['en'], { type: 'language' }).of(code)} (${code})`;
    } catch {
      // an unknown code is shown as it is
    }
    const lang = document.getElementById('lang');
    lang.textContent = language;
    // The menu names the language of each file the tab has opened.
    sessionStorage.setItem(`quorvel-language:${engine.file.path}`, language);
    select.selectedOptions[0].textContent = fileLabel(engine.file);
    const notice = document.getElementById('notice');
    notice.textContent = [attr(engine.info, 'name'), attr(engine.info, 'buildID'), attr(engine.info, 'notice')].filter(Boolean).join(' · ');
    notice.hidden = !notice.textContent;
  }

  async function start() {
    try {
      const response = await http('GET', '/workbench/files');
      engine.files = (await response.json()).files || [];
    } catch (error) {
      failed(error);
      return;
    }
    const select = document.getElementById('file');
    select.replaceChildren(...engine.files.map((f) => h('option', { value: f.path, text: fileLabel(f) })));
    if (!engine.files.length) {
      view('No knowledge files',
        h('p', { text: 'This daemon lists no knowledge files. Start it with --data-dir naming a folder that holds .qvs files.' }));
      return;
    }
    const wanted = params().get('file');
    engine.file = engine.files.find((f) => f.name === wanted) || engine.files.find((f) => f.name === 'demo.qvs') || engine.files[0];
    select.addEventListener('change', () => {
      const chosen = engine.files.find((f) => f.path === select.value);
      const p = params();
      p.set('file', chosen.name);
      go(`/?${p}`);
    });
    const stored = sessionStorage.getItem('quorvel-rx');
    if (stored && !params().has('new') && !params().has('taken')) readRx(new URL(stored, location.href).searchParams);
    updateCount();
    document.querySelector('nav a[data-view="rx"]').addEventListener('click', (event) => {
      const saved = sessionStorage.getItem('quorvel-rx');
      if (saved) event.currentTarget.href = saved;
    });
    await render();
  }

  document.addEventListener('keydown', (event) => {
    const field = event.target.closest('input, textarea, select');
    if (event.key === '/' && !field) {
      const search = document.getElementById('q');
      if (search) {
        event.preventDefault();
        search.focus();
      } else {
        event.preventDefault();
        go(lastSearch);
      }
    }
  });

  start();
})();
