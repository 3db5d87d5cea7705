// The page model's operations, run in the program's isolated script world of the top-level
// document (see webkit_page.h). It reaches the DOM only through this world's own prototypes
// (getters and methods taken from them, never a property read on a page object), so neither
// the page's scripts nor its named elements (a control named "elements" or "length", a form
// named "forms") can stand in for what it reads. Each answer is one text: a tag of TAG below
// and what follows it: none (null), submitted (null after a click that started a form
// submission), boolean "1"/"0", integer, text, object "<table>:<handle>", error "<message>".
// A text longer than the limit the caller passes fails here, in the page's process, before
// anything is copied out of it.
// It is put into every document as it starts, and once more by the first call that finds it
// missing; then it is called by name, its arguments passed as data: __autoposterResolve runs
// chains of operations, __autoposterFill the form-field search (see fill below).
(function () {
  'use strict';
  if (typeof globalThis.__autoposterResolve === 'function' &&
      typeof globalThis.__autoposterFill === 'function') {
    return;
  }
  // The answers' tags, one letter each. This object is their one definition: the build makes
  // the program's own (page_answer_tags.h) from these lines, one "name: 'letter'," a line.
  var TAG = Object.freeze({
    none: 'n',
    submitted: 'N',
    boolean: 'b',
    integer: 'i',
    text: 's',
    object: 'o',
    error: 'e'
  });
  var S = null;  // this document's table
  function fail(message) { throw new Error(message); }
  function getter(proto, name) { return Object.getOwnPropertyDescriptor(proto, name).get; }
  function find(object, name) {
    for (var p = Object.getPrototypeOf(object); p !== null; p = Object.getPrototypeOf(p)) {
      var d = Object.getOwnPropertyDescriptor(p, name);
      if (d) return d;
    }
    return null;
  }
  function index(a) {
    if (typeof a !== 'number') fail('Type mismatch');
    return a;
  }
  function text(a) {
    if (typeof a !== 'string') fail('Type mismatch');
    return a;
  }
  var collectionLength = getter(HTMLCollection.prototype, 'length');
  var collectionItem = HTMLCollection.prototype.item;
  var formControls = getter(HTMLFormElement.prototype, 'elements');
  var documentForms = getter(Document.prototype, 'forms');
  var byTagName = Document.prototype.getElementsByTagName;
  var attribute = Element.prototype.getAttribute;
  var click = HTMLElement.prototype.click;
  var listen = EventTarget.prototype.addEventListener;
  var unlisten = EventTarget.prototype.removeEventListener;
  var eventCancelled = getter(Event.prototype, 'defaultPrevented');
  var eventTarget = getter(Event.prototype, 'target');
  var submitter = getter(SubmitEvent.prototype, 'submitter');
  var setFormTarget = Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, 'target').set;
  var removeAttribute = Element.prototype.removeAttribute;
  var SUBMITTED = Object.freeze({});
  // The engine passes numbers, texts and dictionaries, no arrays and no Booleans: a list comes
  // as a dictionary of its length and its items under "0", "1", ... The chains come as data:
  // the member names and the texts each once, in lists (a text as the list of its parts
  // between NUL characters, which a GVariant string cannot hold), and the steps as one text
  // of tokens that name them by number (see webkit_page.cpp): each chain ends with ";", its
  // steps are separated by spaces, a step is its verb ("g" get, "c" call, "p" put) and its
  // member's number, then each argument after a ":": "n" null, "b1"/"b0", "i<integer>",
  // "s<text's number>". So neither a name nor a text is ever read as anything but itself.
  function list(d) {
    var out = [];
    for (var i = 0; i < d.length; i++) out.push(d[i]);
    return out;
  }
  var VERBS = { g: 'get', c: 'call', p: 'put' };
  function chainsOf(code, members, texts) {
    var names = list(members);
    var words = list(texts).map(function (t) { return list(t).join('\u0000'); });
    function argument(a) {
      switch (a.charAt(0)) {
        case 'n': return null;
        case 'b': return a === 'b1';
        case 'i': return Number(a.slice(1));
        case 's': return words[Number(a.slice(1))];
      }
      fail('The program gave a step it cannot read');
    }
    function step(token) {
      var fields = token.split(':');
      return { verb: VERBS[fields[0].charAt(0)], member: names[Number(fields[0].slice(1))],
               args: fields.slice(1).map(argument) };
    }
    var chains = code.split(';');
    chains.pop();
    return chains.map(function (c) { return c === '' ? [] : c.split(' ').map(step); });
  }
  function property(get, put) { return { get: get, put: put }; }
  function method(arity, run) { return { arity: arity, run: run }; }
  function members(list) {
    var table = Object.create(null);
    for (var i = 0; i < list.length; i += 2) table[list[i]] = list[i + 1];
    return table;
  }
  var element = [
    'name', property(function (o) {
      var d = find(o, 'name');
      if (d && d.get) return d.get.call(o);
      return attribute.call(o, 'name');
    }),
    'value', property(function (o) {
      var d = find(o, 'value');
      if (d && d.get) return d.get.call(o);
      fail('Object does not support this property: value');
    }, function (o, v) {
      var d = find(o, 'value');
      if (d && d.set) return d.set.call(o, v);
      fail('Object does not support this property: value');
    }),
    'click', method(0, function (o) {
      if (!(o instanceof HTMLElement)) fail('Object does not support this method: click');
      // A click that submits a form starts a navigation that must not be cut short: the
      // submit event it dispatches, unless cancelled, tells the pane so.
      var submit = null;
      // The send goes in the pane itself, whatever window or frame the form names: a new
      // window is never opened, and a frame's page is no answer of the service's.
      function seen(e) {
        submit = e;
        var form = eventTarget.call(e);
        if (form instanceof HTMLFormElement) setFormTarget.call(form, '_self');
        var by = submitter.call(e);
        if (by instanceof Element) removeAttribute.call(by, 'formtarget');
      }
      listen.call(document, 'submit', seen, true);
      try {
        click.call(o);
      } finally {
        unlisten.call(document, 'submit', seen, true);
      }
      return submit !== null && !eventCancelled.call(submit) ? SUBMITTED : undefined;
    })
  ];
  var kinds = {
    browser: members(['document', property(function () { return document; })]),
    document: members([
      'all', property(function () { return S.all; }),
      'forms', property(function (o) { return documentForms.call(o); })
    ]),
    all: members(['tags', method(1, function (o, t) { return byTagName.call(S.doc, text(t)); })]),
    collection: members([
      'length', property(function (o) { return collectionLength.call(o); }),
      'item', method(1, function (o, n) { return collectionItem.call(o, index(n)); })
    ]),
    form: members([
      'length', property(function (o) { return collectionLength.call(formControls.call(o)); }),
      'item', method(1, function (o, n) { return collectionItem.call(formControls.call(o), index(n)); })
    ].concat(element)),
    element: members(element),
    none: members([])
  };
  function kindOf(o) {
    if (o === null) return 'browser';
    if (o === S.all) return 'all';
    if (o instanceof Document) return 'document';
    if (o instanceof HTMLFormElement) return 'form';
    if (o instanceof HTMLCollection) return 'collection';
    if (o instanceof Element) return 'element';
    return 'none';
  }
  function operate(o, verb, member, args) {
    var m = kinds[kindOf(o)][member];
    if (!m) fail('Unknown name: ' + member);
    if (verb === 'put') {
      if (!m.put) fail('Member cannot be set: ' + member);
      m.put(o, args[0]);
      return undefined;
    }
    if (m.run) {
      if (verb === 'get' ? m.arity !== 0 : args.length !== m.arity) {
        fail('Invalid number of parameters: ' + member);
      }
      return m.run.apply(null, [o].concat(args));
    }
    if (args.length !== 0) fail('Invalid number of parameters: ' + member);
    return m.get(o);
  }
  function answer(v) {
    if (v === undefined || v === null) return TAG.none;
    if (v === SUBMITTED) return TAG.submitted;
    switch (typeof v) {
      case 'boolean': return TAG.boolean + (v ? '1' : '0');
      case 'number': return v === (v | 0) ? TAG.integer + v : TAG.text + String(v);
      case 'string':
        if (v.length > limit) fail('The page gave too long a text');
        return TAG.text + v;
      case 'object': case 'function':
        var h = S.handles.get(v);
        if (h === undefined) {
          h = S.objects.length;
          S.objects.push(v);
          S.handles.set(v, h);
        }
        return TAG.object + S.id + ':' + h;
    }
    return TAG.text + String(v);
  }
  function failure(e) { return TAG.error + String(e && e.message ? e.message : e).slice(0, 1000); }
  // Runs a chain of steps {verb, member, args}, the first on target, each later one on the
  // value the one before gave: one answer a step (with whole false, every answer but the
  // last is left empty, and the objects it names get no handle). The chain stops after a
  // step whose value is no object while steps are left (the caller then fails the next step
  // as on any value that is no object), or with an error answer at the step that failed.
  function run(target, steps, whole) {
    var answers = [];
    try {
      for (var i = 0; i < steps.length; i++) {
        var step = steps[i];
        var value = operate(target, step.verb, step.member, step.args);
        var last = i === steps.length - 1;
        var object = value !== null && value !== SUBMITTED &&
            (typeof value === 'object' || typeof value === 'function');
        answers.push(whole || last || !object ? answer(value) : '');
        if (!object) break;
        target = value;
      }
    } catch (e) {
      answers.push(failure(e));
    }
    return answers;
  }
  var limit = 0;
  // Each call starts here: the text limit it passes, and this document's table (a new
  // document gets a new one, numbered fresh).
  function begin(fresh, textLimit) {
    limit = textLimit;
    if (S === null || S.doc !== document) {
      S = { id: fresh, doc: document, objects: [], handles: new Map(), all: {} };
    }
  }
  // The chains, each on the object with that handle in that table (handle -1: the browser
  // object), one after the other up to the first that fails (an error answer, or fewer
  // answers than steps). With whole: the answers of each chain that ran, an array each, in an
  // array. Without: only each chain's last answer, in one array, and after them the number
  // of steps the last chain answered when that was fewer than its steps.
  function resolve(table, handle, code, members, texts, whole, fresh, textLimit) {
    begin(fresh, textLimit);
    var target = null;
    if (handle >= 0) {
      if (table !== S.id || handle >= S.objects.length) {
        var stale = failure('The object belongs to a page that is no longer shown');
        return whole !== 0 ? [[stale]] : [stale];
      }
      target = S.objects[handle];
    }
    var out = [];
    var chains = chainsOf(code, members, texts);
    for (var c = 0; c < chains.length; c++) {
      var answers = run(target, chains[c], whole !== 0);
      var last = answers.length > 0 ? answers[answers.length - 1] : '';
      out.push(whole !== 0 ? answers : last);
      if (last.charAt(0) === TAG.error) break;
      if (answers.length < chains[c].length) {
        if (whole === 0) out.push(answers.length);
        break;
      }
    }
    return out;
  }
  // A chain of [verb, member, args] steps from target (null: the browser object), as run()
  // runs one: a value that is no object fails the step after it.
  function through(target, steps) {
    for (var i = 0; i < steps.length; i++) {
      if (i > 0 && (target === null || target === undefined || target === SUBMITTED ||
                    (typeof target !== 'object' && typeof target !== 'function'))) {
        fail('Variant does not reference an automation object');
      }
      target = operate(target, steps[i][0], steps[i][1], steps[i][2]);
    }
    return target;
  }
  // A count, as the program takes one: an integer answer, else the program's failure.
  function count(v) {
    if (typeof v !== 'number' || v !== (v | 0)) fail('Variant is not an integer');
    return v;
  }
  var NOT_ASCII = /[\u0080-\uffff]/;
  var FORMS = [['get', 'document', []], ['get', 'forms', []]];
  // FillFormField's search (browser/compose_form.cpp) in one call, through the same
  // operations as the chains, in the same order: the guard (document.all.tags("form").length,
  // 0: nothing), the forms' count, then each form fetched from the browser object and its
  // count read, and each of its controls' names read and, when it is the field's, the
  // control fetched again and its value written. A failure at a control ends the search
  // silently; any other is the answer. Names are compared here only when ASCII, as the
  // field's name is: at any other name the search stops, that control's name read and
  // nothing after it, for the program to compare it in its code page and go on.
  // The answer is one text: "d" and the result ("1": a control received the text) when the
  // search is over; "f", the result and the failure's message; "h", the result and, with a
  // space before each, the forms' count, the form, its count of controls and the control
  // where it stopped.
  function fill(field, value, fresh, textLimit) {
    begin(fresh, textLimit);
    var text = list(value).join('\u0000');
    var filled = 0;
    try {
      var guard = [['get', 'all', []], ['call', 'tags', ['form']], ['get', 'length', []]];
      if (count(through(null, [['get', 'document', []]].concat(guard))) === 0) return 'd0';
      var forms = count(through(null, FORMS.concat([['get', 'length', []]])));
      for (var i = 0; i < forms; i++) {
        var form = through(null, FORMS.concat([['call', 'item', [i]]]));
        var controls = count(through(form, [['get', 'length', []]]));
        for (var j = 0; j < controls; j++) {
          try {
            var name = through(form, [['call', 'item', [j]], ['get', 'name', []]]);
            if (name === null || name === undefined) name = '';
            if (typeof name !== 'string' || name.length > limit) return 'd' + filled;
            if (NOT_ASCII.test(name)) return ['h' + filled, forms, i, controls, j].join(' ');
            if (name !== field) continue;
            through(form, [['call', 'item', [j]], ['put', 'value', [text]]]);
            filled = 1;
          } catch {
            return 'd' + filled;
          }
        }
      }
    } catch (e) {
      return 'f' + filled + failure(e).slice(1);
    }
    return 'd' + filled;
  }
  globalThis.__autoposterResolve = resolve;
  globalThis.__autoposterFill = fill;
})();
