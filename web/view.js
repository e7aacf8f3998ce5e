// The 3-D view: a model's .glb drawn with three.js as the game shows it: light-mapped surfaces as
// their bitmap times their baked light map, full-bright (glTF carries the light map as an occlusion
// map, which would only dim indirect light), the rest lit by a key, a fill and some light everywhere;
// the physics-only meshes (collision proxies, marked in extras) hidden.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

export class ModelView {
  constructor(canvas, noteElement) {
    this.canvas = canvas;
    this.noteElement = noteElement;
    try {
      // The drawing is kept so that a screenshot of the page shows it.
      this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    } catch (error) {
      this.note('no 3-D view: this browser gives the page no WebGL');
      return;
    }
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x20242a);
    this.camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.addEventListener('change', () => this.draw());
    this.scene.add(new THREE.AmbientLight(0xffffff, 1.1));
    const key = new THREE.DirectionalLight(0xffffff, 2.0);
    key.position.set(-1, 2, 1.5);
    const fill = new THREE.DirectionalLight(0xffffff, 0.9);
    fill.position.set(1.5, 0.6, -1);
    this.scene.add(key, fill);
    this.model = null;
    new ResizeObserver(() => this.resize()).observe(canvas);
    this.resize();
  }

  note(text) {
    this.noteElement.textContent = text;
    this.noteElement.hidden = !text;
  }

  resize() {
    const w = this.canvas.clientWidth || 640, h = this.canvas.clientHeight || 480;
    this.renderer.setSize(w, h, false);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
    this.draw();
  }

  draw() {
    if (this.renderer) this.renderer.render(this.scene, this.camera);
  }

  async show(glb) {
    if (!this.renderer) return;
    const bytes = glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.byteLength);
    const gltf = await new GLTFLoader().parseAsync(bytes, '');
    if (this.model) this.scene.remove(this.model);
    this.model = gltf.scene;
    let hidden = 0, lightMapped = 0;
    const proxies = [];
    this.model.traverse((o) => {
      if (o.userData?.gmf?.proxy === '1') {
        o.visible = false;
        proxies.push(o);
        ++hidden;
      }
      if (!o.isMesh) return;
      const lit = (m) => {
        if (!m.aoMap || !m.map) return m;
        ++lightMapped;
        return lightMappedMaterial(m);
      };
      o.material = Array.isArray(o.material) ? o.material.map(lit) : lit(o.material);
    });
    this.scene.add(this.model);
    // A model made of physics meshes only (a floor panel that is its own collision mesh) shows them
    // rather than nothing.
    let note = '';
    if (hidden > 0 && countMeshes(this.model) === 0) {
      for (const o of proxies) o.visible = true;
      hidden = 0;
      note = 'This model has physics meshes only (collision proxies): they are shown.';
    }
    // Framed on what shows.
    const box = new THREE.Box3();
    this.model.updateMatrixWorld(true);
    this.model.traverseVisible((o) => { if (o.isMesh) box.expandByObject(o); });
    if (box.isEmpty()) box.setFromObject(this.model);
    const size = box.getSize(new THREE.Vector3()).length() || 1;
    const centre = box.getCenter(new THREE.Vector3());
    this.camera.near = size / 1000;
    this.camera.far = size * 20;
    this.camera.position.copy(centre).add(new THREE.Vector3(0.6, 0.45, 0.75).multiplyScalar(size * 0.62));
    this.camera.updateProjectionMatrix();
    this.controls.target.copy(centre);
    this.controls.update();
    this.draw();
    this.note(note);
    this.canvas.dataset.shown = JSON.stringify({ hidden, lightMapped, meshes: countMeshes(this.model) });
  }
}

// The bitmap times its light map on the bitmaps' own values, as the game multiplies them (no colour
// space conversion, no lights, no tone mapping).
function raw(texture) {
  const t = texture.clone();
  t.colorSpace = THREE.NoColorSpace;
  t.needsUpdate = true;
  return t;
}

function lightMappedMaterial(m) {
  const lightUv = m.aoMap.channel === 1 ? 'uv1' : 'uv';
  return new THREE.RawShaderMaterial({
    name: m.name,
    uniforms: {
      baseMap: { value: raw(m.map) },
      lightMap: { value: raw(m.aoMap) },
      opacity: { value: m.opacity },
      cutoff: { value: m.alphaTest },
    },
    vertexShader: `precision highp float;
      uniform mat4 modelViewMatrix, projectionMatrix;
      attribute vec3 position;
      attribute vec2 uv;
      ${lightUv === 'uv1' ? 'attribute vec2 uv1;' : ''}
      varying vec2 baseUv, lightUv;
      void main() {
        baseUv = uv;
        lightUv = ${lightUv};
        gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
      }`,
    fragmentShader: `precision highp float;
      uniform sampler2D baseMap, lightMap;
      uniform float opacity, cutoff;
      varying vec2 baseUv, lightUv;
      void main() {
        vec4 base = texture2D(baseMap, baseUv);
        if (base.a * opacity < cutoff) discard;
        gl_FragColor = vec4(base.rgb * texture2D(lightMap, lightUv).rgb, base.a * opacity);
      }`,
    side: m.side,
    transparent: m.transparent,
    depthWrite: m.depthWrite,
  });
}

function countMeshes(root) {
  let n = 0;
  root.traverseVisible((o) => { if (o.isMesh) ++n; });
  return n;
}
