// Runs at document start in the top frame of the login window, before the platform page's own
// scripts. It watches the page's own traffic and reports to the program through
// ingest_xhr_capture; it never sends a request of its own and never touches a security check.
// Every wrapper passes the call through unchanged, also when its own part fails.
(function () {
  'use strict';

  var g = window;
  if (g.__vesperlyHookInstalled) return;
  g.__vesperlyHookInstalled = true;

  var CAPTURE_PATTERNS = [
    '/aweme/v1/web/aweme/listcollection',
    '/aweme/v1/web/collects/list',
    '/aweme/v1/web/collects/video/list',
    '/aweme/v1/web/aweme/detail',
    '/aweme/v2/web/aweme/listcollection',
    '/aweme/v2/web/collects/'
  ];
  var AUTH_PROOF_PATTERNS = [
    '/aweme/v1/web/aweme/listcollection',
    '/aweme/v1/web/user/profile/self',
    '/aweme/v1/web/user/settings/',
    '/aweme/v1/web/collects/list'
  ];
  var CAPTCHA_SELECTOR =
    '#captcha_container, .captcha_verify_container, iframe[src*="verifycenter"], iframe[src*="captcha"]';

  // Taken before the page can replace them.
  var setTimer = g.setTimeout.bind(g);
  var setRepeating = g.setInterval.bind(g);
  var URLCtor = g.URL;
  var Decoder = g.TextDecoder;
  var stringify = JSON.stringify;

  var headlessDone = false;
  var authNotified = false;
  var captchaNotified = false;

  function noop() {}

  function matches(path, patterns) {
    for (var i = 0; i < patterns.length; i++) {
      if (path.indexOf(patterns[i]) !== -1) return true;
    }
    return false;
  }

  function upperMethod(method) {
    var m = method == null ? '' : String(method).toUpperCase();
    return m === '' ? 'GET' : m;
  }

  function pagePath() {
    try {
      return g.location.pathname;
    } catch (e) {
      return '';
    }
  }

  function message(kind, transport, method, path, status, bytes, body) {
    return { kind: kind, transport: transport, method: method, path: path, status: status, bytes: bytes, body: body };
  }

  function invokeFunction() {
    var internals = g.__VESPERLY_INTERNALS__;
    if (internals && typeof internals.invoke === 'function') return internals.invoke.bind(internals);
    var pub = g.__VESPERLY__;
    if (pub && pub.core && typeof pub.core.invoke === 'function') return pub.core.invoke.bind(pub.core);
    return null;
  }

  function sendToHost(msg) {
    try {
      var invoke = invokeFunction();
      if (!invoke) return;
      var pending = invoke('ingest_xhr_capture', { payload: msg });
      if (pending && typeof pending.then === 'function') pending.then(noop, noop);
    } catch (e) {
      // Nothing is retried: the next response brings the next message.
    }
  }

  function cleanPath(raw) {
    try {
      return new URLCtor(String(raw), g.location.href).pathname;
    } catch (e) {
      var s = raw == null ? '' : String(raw);
      var q = s.indexOf('?');
      return q === -1 ? s : s.slice(0, q);
    }
  }

  function handleResponseText(raw, method, status, text, transport) {
    try {
      var path = cleanPath(raw);
      var isText = typeof text === 'string';
      var bytes = isText ? text.length : 0;
      if (status === 200 && bytes > 200 && matches(path, AUTH_PROOF_PATTERNS) && text.indexOf('"status_code":8') === -1) {
        if (!authNotified) sendToHost(message('auth', transport, 'AUTH', path, 200, 0, 'LOGGED_IN'));
        authNotified = true;
      }
      if (matches(path, CAPTURE_PATTERNS)) {
        var code = typeof status === 'number' && isFinite(status) ? status : 0;
        sendToHost(message('capture', transport, upperMethod(method), path, code, bytes, isText ? text : ''));
      }
    } catch (e) {
      // A response that cannot be read sends nothing further.
    }
  }

  function recordTemplate(raw, method, body) {
    try {
      if (!raw || cleanPath(raw).indexOf('listcollection') === -1) return;
      var address = new URLCtor(String(raw), g.location.href);
      var bodyLen = typeof body === 'string' ? body.length : 0;
      var hasCursor = address.searchParams.has('cursor');
      sendToHost(message('diag', 'template', upperMethod(method), address.pathname, 200, bodyLen,
        'TEMPLATE_CAPTURED query_has_cursor=' + (hasCursor ? 'true' : 'false') + ' body_len=' + bodyLen));
    } catch (e) {
      // An address that does not parse sends nothing.
    }
  }

  function watched(raw) {
    if (!raw) return false;
    var path = cleanPath(raw);
    return matches(path, CAPTURE_PATTERNS) || matches(path, AUTH_PROOF_PATTERNS);
  }

  function nativeLook(fn, name) {
    try {
      var text = 'function ' + name + '() { [native code] }';
      Object.defineProperty(fn, 'toString', {
        value: function toString() { return text; },
        writable: true,
        configurable: true,
        enumerable: false
      });
    } catch (e) {
      // The wrapper works without it.
    }
  }

  if (typeof g.fetch === 'function') {
    var originalFetch = g.fetch;
    var hookedFetch = function fetch(input, init) {
      var url = '';
      var method = 'GET';
      var requestBody = '';
      try {
        if (typeof input === 'string') {
          url = input;
        } else if (input && typeof input === 'object' && typeof input.url === 'string') {
          url = input.url;
          method = input.method || 'GET';
        }
        if (url) {
          if (init && init.method) method = init.method;
          if (init && typeof init.body === 'string') requestBody = init.body;
          recordTemplate(url, method, requestBody);
        }
      } catch (e) {
        url = '';
      }
      var result = originalFetch.apply(this, arguments);
      try {
        if (watched(url) && result && typeof result.then === 'function') {
          result.then(function (response) {
            try {
              response.clone().text().then(function (text) {
                handleResponseText(url, method, response.status, text, 'fetch');
              }, noop);
            } catch (e) {
              // A body already used or locked: nothing to read.
            }
          }, noop);
        }
      } catch (e) {
        // The page still gets its own promise.
      }
      return result;
    };
    nativeLook(hookedFetch, 'fetch');
    g.fetch = hookedFetch;
  }

  var XHR = g.XMLHttpRequest;
  if (XHR && XHR.prototype) {
    var originalOpen = XHR.prototype.open;
    var originalSend = XHR.prototype.send;

    var hookedOpen = function open(method, url) {
      try {
        this.__vyMethod = method;
        this.__vyUrl = url == null ? '' : String(url);
      } catch (e) {
        // Stored nowhere: the request goes on unobserved.
      }
      return originalOpen.apply(this, arguments);
    };

    var hookedSend = function send(body) {
      var xhr = this;
      try {
        var url = xhr.__vyUrl || '';
        var method = xhr.__vyMethod || 'GET';
        recordTemplate(url, method, typeof body === 'string' ? body : '');
        if (watched(url)) {
          xhr.addEventListener('loadend', function () {
            var text = '';
            try {
              var type = xhr.responseType;
              if (type === '' || type === 'text') {
                text = xhr.responseText;
              } else if (type === 'json') {
                text = xhr.response == null ? '' : stringify(xhr.response);
              } else if (type === 'arraybuffer') {
                text = xhr.response ? new Decoder('utf-8').decode(new Uint8Array(xhr.response)) : '';
              }
            } catch (e) {
              text = '';
            }
            handleResponseText(url, method, xhr.status, typeof text === 'string' ? text : '', 'xhr');
          });
        }
      } catch (e) {
        // The request is still sent.
      }
      return originalSend.apply(this, arguments);
    };

    nativeLook(hookedOpen, 'open');
    nativeLook(hookedSend, 'send');
    XHR.prototype.open = hookedOpen;
    XHR.prototype.send = hookedSend;
  }

  // The page loads its next list page only when its list is scrolled to the end. A list that a
  // nudge finds at its end already was left there by one that loaded nothing: its page may not
  // have drawn between its last page and that scroll, so what watches the end never saw the end
  // leave the view, and another scroll to the same end changes nothing. That nudge steps the list
  // back a screen instead, and the next one scrolls to the end anew.
  function nudgeHiddenScroll() {
    if (headlessDone) return;
    try {
      var root = document.documentElement;
      g.scrollTo(0, root ? root.scrollHeight : 0);
      var boxes = document.querySelectorAll('div, main, section');
      for (var i = 0; i < boxes.length; i++) {
        var box = boxes[i];
        var end = box.scrollHeight - box.clientHeight;
        if (end > 200 && box.clientHeight > 200) box.scrollTop = box.scrollTop >= end - 1 ? end - box.clientHeight : end;
      }
    } catch (e) {
      // A page without a list is left alone.
    }
  }

  g.__vesperlyNudgeHiddenScroll = nudgeHiddenScroll;
  g.__vesperlyFetchNextCursor = function (cursor, count) {
    nudgeHiddenScroll();
  };
  g.__vesperlyMarkDone = function () {
    headlessDone = true;
  };

  setRepeating(function () {
    try {
      var el = document.querySelector(CAPTCHA_SELECTOR);
      var visible = !!el && el.getBoundingClientRect().width > 40;
      if (visible && !captchaNotified) {
        captchaNotified = true;
        sendToHost(message('risk', 'dom', 'DOM', pagePath(), 429, 0, 'CAPTCHA_OR_VERIFY_MODAL_DETECTED'));
      } else if (!visible && captchaNotified) {
        captchaNotified = false;
        sendToHost(message('risk_cleared', 'dom', 'DOM', pagePath(), 200, 0, 'CAPTCHA_CLEARED'));
      }
    } catch (e) {
      // Checked again at the next tick.
    }
  }, 2000);

  setTimer(function () {
    sendToHost(message('diag', 'hook', 'INIT', pagePath(), 200, 0, 'HOOK_READY'));
  }, 300);
})();
