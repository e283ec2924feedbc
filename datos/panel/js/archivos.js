// Files picked on the tablet: the PC's size limits checked before anything is
// sent (a profile, a picture or a sound travels whole inside one message),
// photos made smaller on the tablet, and files the PC sends saved as downloads.

export const LIMITES = {
  perfil: 20971520,
  imagen: 1048576,
  sonido: 5242880,
  foto: 4194304,
};

// The PC's own words for a file over its limit.
export const TEXTOS_LIMITE = {
  perfil: 'No se pudo abrir: El perfil pesa demasiado',
  imagen: 'La imagen pesa más de 1 MB',
  sonido: 'El sonido pesa más de 5 MB',
  foto: 'La foto pesa demasiado',
};

// The text to show when `bytes` are over the limit of `clase`, else null.
export function pasa_del_limite(clase, bytes) {
  const max = LIMITES[clase];
  return max !== undefined && Number(bytes) > max ? TEXTOS_LIMITE[clase] : null;
}

// The decoded size of a Base64 data URL (or bare Base64).
export function bytes_de_base64(texto) {
  const s = String(texto ?? '');
  const b = s.includes(',') ? s.slice(s.indexOf(',') + 1) : s;
  const relleno = b.endsWith('==') ? 2 : b.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((b.length * 3) / 4) - relleno);
}

export function leer_data_url(archivo) {
  return new Promise((resolver, fallar) => {
    const lector = new FileReader();
    lector.onload = () => resolver(String(lector.result));
    lector.onerror = () => fallar(lector.error || new Error('lectura'));
    lector.readAsDataURL(archivo);
  });
}

// The side lengths that fit `ancho` × `alto` into a square box of `lado`,
// keeping the shape and never enlarging.
export function medidas(ancho, alto, lado) {
  const escala = Math.min(1, lado / Math.max(ancho, alto));
  return [Math.max(1, Math.round(ancho * escala)), Math.max(1, Math.round(alto * escala))];
}

async function abrir_imagen(archivo) {
  if (globalThis.createImageBitmap) {
    try {
      return await createImageBitmap(archivo);
    } catch {}
  }
  const url = URL.createObjectURL(archivo);
  try {
    const img = new Image();
    await new Promise((ok, mal) => {
      img.onload = ok;
      img.onerror = mal;
      img.src = url;
    });
    return img;
  } finally {
    URL.revokeObjectURL(url);
  }
}

// A photo as a JPEG data URL that fits `lado` pixels and stays under
// `maximo` bytes: the quality, then the size, step down until it does.
// Null when the file is not a picture the browser can open.
export async function achicar(archivo, { lado = 1280, maximo = LIMITES.imagen } = {}) {
  let img;
  try {
    img = await abrir_imagen(archivo);
  } catch {
    return null;
  }
  const ancho0 = img.width || img.naturalWidth;
  const alto0 = img.height || img.naturalHeight;
  if (!ancho0 || !alto0) return null;
  let limite = lado;
  for (let intento = 0; intento < 8; intento++) {
    const [ancho, alto] = medidas(ancho0, alto0, limite);
    const lienzo = document.createElement('canvas');
    lienzo.width = ancho;
    lienzo.height = alto;
    const g = lienzo.getContext('2d');
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, ancho, alto);
    g.drawImage(img, 0, 0, ancho, alto);
    for (const calidad of [0.85, 0.7, 0.55]) {
      const url = lienzo.toDataURL('image/jpeg', calidad);
      if (bytes_de_base64(url) <= maximo) return url;
    }
    limite = Math.max(64, Math.floor(limite * 0.7));
  }
  return null;
}

// Offers Base64 bytes from the PC as a file download on the tablet.
export function descargar(nombre, base64, tipo = 'application/zip') {
  const binario = atob(String(base64 ?? ''));
  const bytes = new Uint8Array(binario.length);
  for (let i = 0; i < binario.length; i++) bytes[i] = binario.charCodeAt(i);
  const url = URL.createObjectURL(new Blob([bytes], { type: tipo }));
  const a = document.createElement('a');
  a.href = url;
  a.download = nombre;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A profile file's name: the PC's `nombre`, made safe, with the ZIP extension.
export function nombre_de_perfil(nombre) {
  const limpio = String(nombre ?? '').replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').trim() || 'perfil';
  return /\.zip$/i.test(limpio) ? limpio : limpio + '.zip';
}
