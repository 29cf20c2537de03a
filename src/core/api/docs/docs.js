// The key field: kept in the browser's local storage under "tessro.key".
(function () {
  var field = document.getElementById('key');
  try { field.value = localStorage.getItem('tessro.key') || ''; } catch (e) {}
  var keep = function () { try { localStorage.setItem('tessro.key', field.value); } catch (e) {} };
  field.addEventListener('input', keep);
  field.addEventListener('change', keep);
})();

// Shows the code block of one language in the clicked button's section.
function tab(button, lang) {
  var group = button.parentNode;
  Array.prototype.forEach.call(group.querySelectorAll('button'), function (b) {
    b.classList.toggle('on', b === button);
  });
  var section = group.closest('section');
  Array.prototype.forEach.call(section.querySelectorAll('pre.code'), function (pre) {
    pre.hidden = pre.getAttribute('data-lang') !== lang;
  });
}

// Long texts (Base64 images and sounds) shortened for showing, at any depth.
function shorten(value) {
  if (typeof value === 'string')
    return value.length > 300 ? value.slice(0, 120) + ' … (' + value.length + ' Zeichen)' : value;
  if (Array.isArray(value))
    return value.map(shorten);
  if (value && typeof value === 'object') {
    var copy = {};
    Object.keys(value).forEach(function (k) { copy[k] = shorten(value[k]); });
    return copy;
  }
  return value;
}

// Only images carried in the answer or served over http(s) are shown.
function imageSource(item) {
  if (!item || typeof item !== 'object')
    return null;
  var source = typeof item.url === 'string' && item.url ? item.url
    : (typeof item.b64_json === 'string' && item.b64_json ? 'data:image/png;base64,' + item.b64_json : null);
  if (source && (/^data:image\//i.test(source) || /^https?:\/\//i.test(source)))
    return source;
  return null;
}

function readFile(file) {
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onload = function () { resolve(reader.result); };
    reader.onerror = function () { reject(reader.error || new Error('Datei nicht lesbar')); };
    reader.readAsDataURL(file);
  });
}

function addText(out, tag, text) {
  var node = document.createElement(tag);
  node.textContent = text;
  out.appendChild(node);
}

// Sends the example (or a GET) to the service that served this page.
async function run(id, path, method) {
  method = method || 'POST';
  var out = document.getElementById('out-' + id);
  out.textContent = 'Läuft …';
  try {
    var headers = {};
    var key = document.getElementById('key').value;
    if (key)
      headers['Authorization'] = 'Bearer ' + key;
    var init = { method: method, headers: headers };
    if (method === 'POST') {
      var body = JSON.parse(document.getElementById('body-' + id).value);
      var picker = document.getElementById('file-' + id);
      if (picker && picker.files && picker.files.length > 0)
        body[picker.getAttribute('data-field')] = await readFile(picker.files[0]);
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    var started = performance.now();
    var response = await fetch(path, init);
    var type = response.headers.get('content-type') || '';
    var audio = type.indexOf('audio/') === 0 ? await response.blob() : null;
    var text = audio ? '' : await response.text();
    var seconds = ((performance.now() - started) / 1000).toFixed(1);
    out.textContent = '';
    addText(out, 'p', 'Status ' + response.status + ' · ' + seconds + ' s');
    if (audio) {
      var player = document.createElement('audio');
      player.controls = true;
      player.src = URL.createObjectURL(audio);
      out.appendChild(player);
    } else if (type.indexOf('json') >= 0) {
      var data = JSON.parse(text);
      if (data && Array.isArray(data.data)) {
        data.data.forEach(function (item) {
          var source = imageSource(item);
          if (source) {
            var image = document.createElement('img');
            image.src = source;
            out.appendChild(image);
          }
        });
      }
      addText(out, 'pre', JSON.stringify(shorten(data), null, 2));
    } else {
      addText(out, 'pre', text);
    }
  } catch (e) {
    out.textContent = 'Fehler: ' + (e && e.message ? e.message : String(e));
  }
}
