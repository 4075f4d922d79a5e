<?php

use Illuminate\Database\Migrations\Migration;
use Illuminate\Database\Schema\Blueprint;
use Illuminate\Support\Facades\Schema;

return new class extends Migration {
    public function up(): void
    {
        Schema::create('qv_clusters', function (Blueprint $table) {
            $table->id();
            $table->string('name');
            $table->string('slug')->unique();
            $table->text('description')->nullable();
            $table->unsignedBigInteger('pillar_post_id')->nullable()->index();
            $table->timestamps();
        });
        Schema::create('cluster_post', function (Blueprint $table) {
            $table->id();
            $table->foreignId('cluster_id')->constrained('qv_clusters')->cascadeOnDelete();
            $table->unsignedBigInteger('post_id')->index();
            $table->timestamps();
            $table->unique(['cluster_id', 'post_id']);
        });
        Schema::create('qv_cluster_links', function (Blueprint $table) {
            $table->id();
            $table->unsignedBigInteger('source_post_id');
            $table->unsignedBigInteger('target_post_id')->index();
            $table->string('anchor', 191);
            $table->timestamps();
            $table->unique(['source_post_id', 'target_post_id']);
        });
    }

    public function down(): void
    {
        Schema::dropIfExists('qv_cluster_links');
        Schema::dropIfExists('cluster_post');
        Schema::dropIfExists('qv_clusters');
    }
};
